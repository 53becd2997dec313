#pragma once

#include <vector>

namespace measure_test {

// What libebur128 measures on interleaved float frames. Momentary and
// short-term maxima are read every 100 ms, once a whole window was fed.
struct ReferenceMeasures {
  double truePeak = 0.0;
  double samplePeak = 0.0;
  double maxMomentary = -1e9;
  double maxShortTerm = -1e9;
  // libebur128's own range, of short-term values taken once a second.
  double loudnessRange = 0.0;
  // The range of its short-term values read every 100 ms, gated and ranked
  // here as EBU Tech 3342 describes.
  double loudnessRangeAt10Hz = 0.0;
  double integrated = 0.0;
};

ReferenceMeasures measureWithEbur128(const std::vector<float>& samples, int sampleRate,
                                     int channels);

// Integrated loudness of several streams gated together.
double albumLoudnessWithEbur128(const std::vector<std::vector<float>>& tracks, int sampleRate,
                                int channels);

double decibels(double linear);

}  // namespace measure_test
