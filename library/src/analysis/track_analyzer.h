#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "analysis/track_analysis.h"
#include "decode/channel_roles.h"
#include "key/key_stream.h"
#include "loudness/loudness_meter.h"
#include "measure/true_peak_meter.h"
#include "tempo/tempo_stream.h"

namespace tonalyx {

// Measures one track from its interleaved float frames, fed in blocks of at
// most kMaxBlockFrames: the peaks, the loudness by the standards (the
// meter's K-weighting handing its 100 ms sub-blocks to the statistics) and
// the key, each only when asked for. Memory stays bounded by the block size,
// apart from one power per 100 ms kept for album gating.
class TrackAnalyzer {
 public:
  static constexpr std::size_t kMaxBlockFrames = 2048;

  // Throws std::bad_alloc only.
  TrackAnalyzer(const AnalysisChoice& choice, std::uint32_t channels, std::uint32_t sampleRate,
                std::span<const ChannelRole> roles);

  // The key stream may refer to filters it owns itself.
  TrackAnalyzer(const TrackAnalyzer&) = delete;
  TrackAnalyzer& operator=(const TrackAnalyzer&) = delete;

  // How many frames, from the start, the measures need: all of them, except
  // when the key alone is limited in time.
  std::uint64_t framesWanted() const noexcept;

  void add(const float* samples, std::size_t frames);

  // The measures of everything added; format fields other than the layout
  // and frame count are left to the caller.
  TrackAnalysis finish();

 private:
  void addToKey(const float* samples, std::size_t frames);
  bool samplePeakOnly() const { return choice_.samplePeak && !choice_.peaks; }

  AnalysisChoice choice_;
  std::uint32_t channels_;
  std::uint32_t sampleRate_;
  std::uint64_t frames_ = 0;
  bool loudnessMeasurable_ = false;
  LoudnessMeter loudness_;
  TruePeakMeter peaks_;
  float samplePeak_ = 0.0f;  // when the sample peak alone is asked for
  std::optional<keyfinder::KeyStream> key_;
  std::uint64_t keyFramesWanted_ = 0;
  std::uint64_t keyFramesTaken_ = 0;
  std::optional<tempo::TempoStream> tempo_;
};

}  // namespace tonalyx
