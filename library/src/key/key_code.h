#pragma once

namespace tonalyx::keyfinder {

// The 25 answers of the key finder. For 0..23 the tonic is A raised by
// code / 2 semitones; even codes are major, odd codes minor.
enum key_t : int {
  A_MAJOR = 0,
  A_MINOR,
  B_FLAT_MAJOR,
  B_FLAT_MINOR,
  B_MAJOR,
  B_MINOR,
  C_MAJOR,
  C_MINOR,
  D_FLAT_MAJOR,
  D_FLAT_MINOR,
  D_MAJOR,
  D_MINOR,
  E_FLAT_MAJOR,
  E_FLAT_MINOR,
  E_MAJOR,
  E_MINOR,
  F_MAJOR,
  F_MINOR,
  G_FLAT_MAJOR,
  G_FLAT_MINOR,
  G_MAJOR,
  G_MINOR,
  A_FLAT_MAJOR,
  A_FLAT_MINOR,
  SILENCE
};

}  // namespace tonalyx::keyfinder
