#pragma once

namespace tonalyx {

// How a key's name is spelled; the values are those of tlx_key_style.
enum class KeyStyle {
  Standard = 0,     // "B♭ major", "C♯ minor": the names musicians use
  Sharps = 1,       // every tonic with sharps: "A♯ major", "D♯ minor"
  Camelot = 2,      // the Camelot wheel: "8B" for C major, "8A" for A minor
  OpenKey = 3,      // the Open Key wheel: "1d" for C major, "1m" for A minor
  Short = 4,        // ASCII, as key tags carry it: "Bb", "F#m"
  ShortSharps = 5,  // ASCII with sharps: "A#", "D#m"
};

// The name of key code 0..23 (the tonic A raised by code / 2 semitones,
// odd codes minor) in `style`; "" for other codes and styles. The text is a
// constant of the library. Never throws.
const char* keyName(int code, int style) noexcept;

}  // namespace tonalyx
