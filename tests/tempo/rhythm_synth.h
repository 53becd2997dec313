#pragma once

#include <vector>

// Mono test signals with a known beat, full scale 1.0, shared by the tempo
// tests and benchmarks.
namespace rhythm_synth {

// A short decaying click on every beat.
std::vector<float> clickTrack(double bpm, double seconds, int sampleRate);

// One bar of 4/4 as drums play it: kick on beats 1 and 3, snare on 2 and 4,
// a closed hi-hat on every eighth note. `swing` is the share of the beat the
// first eighth of each pair takes (0.5 straight, about 0.67 for a triplet
// feel).
struct DrumPattern {
  double bpm = 120.0;
  double swing = 0.5;
  bool hats = true;
};
std::vector<float> drums(const DrumPattern& pattern, double seconds, int sampleRate);

// Drums at one tempo, then at another.
std::vector<float> tempoStep(double bpmBefore, double secondsBefore, double bpmAfter,
                             double secondsAfter, int sampleRate);

// A sustained chord whose loudness swells slowly and irregularly: music
// without a beat.
std::vector<float> drone(double seconds, int sampleRate);

}  // namespace rhythm_synth
