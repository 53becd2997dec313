#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tonalyx {

// Gating of loudness block powers (mean squares, K-weighted and channel
// weighted). A block's loudness is 10 log10(power) - 0.691 LUFS.

// How the integrated loudness treats the blocks.
enum class BlockGating {
  // BS.1770-4: blocks above -70 LUFS, then those above the power mean of
  // these less 10 LU; the loudness of the power mean of what remains.
  exactPowers,
  // The library's intgLoudness export: the relative gate is computed as
  // above from the exact powers, but blocks count as their loudness rounded
  // to 0.1 LU (a histogram key, see histogramKey), every block above
  // -100 LUFS whose key lies at or above the gate's key counts, and the
  // result is the power mean of the keys' loudness values. Blocks after the
  // first of infinite power do not count: the gate stays infinite from
  // there on and the value is the one measured before.
  quantisedLoudness,
};

// Integrated loudness of 400 ms gating blocks, in LUFS. Nothing when no
// block passes the gates. Track and album alike: an album passes the blocks
// of all its tracks.
std::optional<double> gatedIntegratedLoudness(std::span<const double> blockPowers,
                                              BlockGating gating = BlockGating::exactPowers);

// Loudness range of 3-second short-term blocks: gated at -70 LUFS and 20 LU
// below the power mean of the blocks above -70, then the difference between
// the 95th and the 10th percentile of the remaining loudness values, in LU.
// 0 when no block passes the gates.
double loudnessRange(std::span<const double> shortTermPowers);

double blockLoudness(double power);

// The histogram key of a loudness: tenths of an LU, rounded half away from
// zero. Saturates at the int32 range (an infinite loudness included).
std::int32_t histogramKey(double loudness);

}  // namespace tonalyx
