#pragma once

#include <vector>

namespace key_signals {

// A key given as its tonic's pitch class (C = 0 ... B = 11) and mode.
struct MusicalKey {
  int tonicPitchClass;
  bool minor;
};

// The key finder's code for a key: tonics count from A, major even, minor odd.
int keyCode(MusicalKey key);

// A few seconds of music-like audio firmly in `key`: a cadential chord
// progression (I-IV-V-I, or i-iv-V-i with the raised leading tone) of
// harmonic-rich piano-like notes over a bass line, with a little noise.
// Mono, full scale below 1.
std::vector<double> chordProgression(MusicalKey key, double seconds, unsigned sampleRate);

// Interleaved single-precision copies for writing sound files.
std::vector<float> toFloat(const std::vector<double>& mono);
std::vector<float> toStereo(const std::vector<double>& left, const std::vector<double>& right);

}  // namespace key_signals
