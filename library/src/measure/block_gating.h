#pragma once

#include <optional>
#include <span>

namespace tonalyx {

// Gating of loudness block powers (mean squares, K-weighted and channel
// weighted) as the loudness standards define it. A block's loudness is
// 10 log10(power) - 0.691 LUFS.

// Integrated loudness of 400 ms gating blocks: blocks above -70 LUFS, then
// those above the power mean of these less 10 LU; the loudness of the power
// mean of what remains. Nothing when no block passes the gates.
std::optional<double> gatedIntegratedLoudness(std::span<const double> blockPowers);

// Loudness range of 3-second short-term blocks: gated at -70 LUFS and 20 LU
// below the power mean of the blocks above -70, then the difference between
// the 95th and the 10th percentile of the remaining loudness values, in LU.
// 0 when no block passes the gates.
double loudnessRange(std::span<const double> shortTermPowers);

double blockLoudness(double power);

}  // namespace tonalyx
