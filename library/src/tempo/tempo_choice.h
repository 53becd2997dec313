#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tempo/tempo_estimate.h"

namespace tonalyx::tempo {

// The longest lag chooseTempo reads, in beat periods of the range's slowest
// tempo.
inline constexpr double kLagSpanInBeats = 4.5;

// The lags an autocorrelation needs for a range at an envelope rate.
std::size_t lagsNeeded(const BpmRange& range, double envelopeRate);

// The tempo of an onset envelope from its autocorrelation (lag 0 first, at
// least lagsNeeded(range, envelopeRate) + 1 sums, over `values` envelope
// values): the period whose
// multiples line up best with the envelope's own repetitions (a comb over
// the autocorrelation), then moved by factors of two or three to the
// fastest pulse in the range that the envelope keeps as strongly.
TempoEstimate chooseTempo(std::span<const double> autocorrelation, std::uint64_t values,
                          double envelopeRate, const BpmRange& range);

}  // namespace tonalyx::tempo
