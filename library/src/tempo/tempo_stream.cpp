/*
 * Feeds each block through the onset envelope into the running autocorrelation, from which finish
 * picks a tempo without changing any state.
 */
#include "tempo/tempo_stream.h"

#include "tempo/tempo_choice.h"

namespace tonalyx::tempo {

// envelope_ must stay declared before autocorrelation_, whose initialisation reads its rate.
TempoStream::TempoStream(std::uint32_t sampleRate, const BpmRange& range)
    : range_(range),
      envelope_(sampleRate),
      autocorrelation_(envelope_.rate(), lagsNeeded(range, envelope_.rate())) {}

void TempoStream::addInterleaved(const float* samples, std::uint32_t channels, std::size_t frames) {
  for (const float value : envelope_.add(samples, channels, frames)) {
    autocorrelation_.add(value);
  }
}

TempoEstimate TempoStream::finish() const {
  if (static_cast<double>(autocorrelation_.count()) < kMinSeconds * envelope_.rate()) {
    return {};
  }
  return chooseTempo(autocorrelation_.sums(), autocorrelation_.count(), envelope_.rate(), range_);
}

}  // namespace tonalyx::tempo
