#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx {

// What the analysis engine measures of one track.
struct AnalysisChoice {
  bool peaks = true;
  bool loudness = true;
  bool key = true;
  // The sample peak without the true peak; `peaks` gives both.
  bool samplePeak = false;
  // The key from the opening seconds only; 0 for the whole track.
  std::uint32_t keyMaxSeconds = 0;
};

struct KeyEstimate {
  int code = 0;  // 0..23, or 24 for no tonal content
  double confidence = 0.0;
};

// Everything measured of one track; a field is empty when it was not asked
// for or cannot be measured.
struct TrackAnalysis {
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint64_t frames = 0;
  std::string codec;
  std::optional<double> samplePeak;
  std::optional<double> truePeak;
  std::optional<double> integratedLoudness;
  std::optional<double> maxMomentaryLoudness;
  std::optional<double> maxShortTermLoudness;
  std::optional<double> loudnessRange;
  std::optional<KeyEstimate> key;
  bool loudnessMeasured = false;
  std::vector<double> gatingBlockPowers;
};

}  // namespace tonalyx
