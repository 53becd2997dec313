#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/track_analysis.h"
#include "decode/open_by_content.h"

namespace tonalyx {

// How a caller follows and stops an analysis. Both run on the analysing
// thread; either may be empty.
struct AnalysisCallbacks {
  // Asked before every block; true stops the analysis.
  std::function<bool()> cancelRequested;
  // Frames decoded so far and the frames expected (0 when unknown), after
  // about every second of audio and once at the end.
  std::function<void(std::uint64_t done, std::uint64_t expected)> progress;
};

struct AnalysisOutcome {
  // None when the analysis completed; Damaged when decoding failed part-way.
  OpenFailure failure = OpenFailure::None;
  bool cancelled = false;
  TrackAnalysis analysis;  // complete only when neither of the above
  // What tells more of a failure, e.g. the codec that cannot be decoded.
  std::string failureDetail;
};

// Opens a file by its content and measures it in one decode. Throws
// std::bad_alloc only.
AnalysisOutcome analyzeAudioFile(const char* path, const AnalysisChoice& choice,
                                 const AnalysisCallbacks& callbacks);

// Opens a file by its content and reads its format from the headers, with
// the frames they announce (0 when unknown); decodes nothing.
AnalysisOutcome probeAudioFile(const char* path);

// Measures interleaved samples in memory, converted to floats block by block
// (float samples are measured in place): full scale is 1.0 for floating
// point and 32768 for int16. Throws std::bad_alloc only.
template <typename Sample>
AnalysisOutcome analyzeSamples(const Sample* samples, std::uint64_t frames, std::uint32_t channels,
                               std::uint32_t sampleRate, const AnalysisChoice& choice,
                               const AnalysisCallbacks& callbacks);

extern template AnalysisOutcome analyzeSamples<float>(const float*, std::uint64_t, std::uint32_t,
                                                      std::uint32_t, const AnalysisChoice&,
                                                      const AnalysisCallbacks&);
extern template AnalysisOutcome analyzeSamples<double>(const double*, std::uint64_t, std::uint32_t,
                                                       std::uint32_t, const AnalysisChoice&,
                                                       const AnalysisCallbacks&);
extern template AnalysisOutcome analyzeSamples<std::int16_t>(const std::int16_t*, std::uint64_t,
                                                             std::uint32_t, std::uint32_t,
                                                             const AnalysisChoice&,
                                                             const AnalysisCallbacks&);

}  // namespace tonalyx
