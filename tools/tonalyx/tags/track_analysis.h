#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Everything the tag writer needs to know about one track, from one decode.
struct TrackAnalysis {
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint64_t frames = 0;
  // The library's integrated loudness (LUFS); nothing when no gating block
  // qualified (silence, or shorter than 400 ms).
  std::optional<double> integratedLoudness;
  // Linear, full scale 1.0.
  double samplePeak = 0.0;
  double truePeak = 0.0;
  std::optional<double> maxMomentaryLoudness;
  std::optional<double> maxShortTermLoudness;
  double loudnessRange = 0.0;
  // The library's key code: 0..23, 24 for silence.
  std::int32_t keyCode = 24;
  // For gating an album's tracks together.
  std::vector<double> gatingBlockPowers;
};

// Decodes the file once (WAV family and MP3 as the library does; FLAC, Ogg
// Vorbis, Opus and AIFF through libsndfile) and measures it. Throws
// std::runtime_error with a short reason when the file cannot be decoded.
TrackAnalysis analyzeTrack(const std::string& path);

}  // namespace cli
