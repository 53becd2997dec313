#pragma once

#include <cstddef>
#include <cstdint>

#include "tempo/envelope_autocorrelation.h"
#include "tempo/onset_envelope.h"
#include "tempo/tempo_estimate.h"

namespace tonalyx::tempo {

// The tempo of a recording that arrives as blocks of interleaved float
// frames: an onset envelope, its autocorrelation summed as it goes, and at
// the end the choice of a tempo in the range. Memory is fixed by the range
// (a few thousand values), whatever the recording's length.
class TempoStream {
 public:
  // Less audio than this holds too few beats to call a tempo.
  static constexpr double kMinSeconds = 4.0;

  static bool canMeasure(std::uint32_t sampleRate) noexcept {
    return sampleRate >= OnsetEnvelope::kMinSampleRate;
  }

  // The rate must pass canMeasure and the range be valid; throws
  // std::bad_alloc only.
  TempoStream(std::uint32_t sampleRate, const BpmRange& range);

  void addInterleaved(const float* samples, std::uint32_t channels, std::size_t frames);

  // bpm 0 and confidence 0 for silence or less than kMinSeconds.
  TempoEstimate finish() const;

 private:
  BpmRange range_;
  OnsetEnvelope envelope_;
  EnvelopeAutocorrelation autocorrelation_;
};

}  // namespace tonalyx::tempo
