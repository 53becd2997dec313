/*
 * Reduces a list of block powers to one loudness or one range in two passes: the first averages
 * the blocks above the absolute gate to place the relative gate, the second keeps the powers above
 * that. Gates are turned into powers once, so blocks are compared without a logarithm each. The
 * comparisons are strict, so a block exactly at a gate is dropped, as is a NaN.
 */
#include "measure/block_gating.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonalyx {
namespace {

constexpr double kAbsoluteGate = -70.0;
constexpr double kIntegratedRelativeGate = -10.0;
constexpr double kRangeRelativeGate = -20.0;
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;

// Inverse of blockLoudness: -70 LUFS gives 10^-6.9309, about 1.17e-7.
double powerOf(double loudness) { return std::pow(10.0, (loudness + 0.691) / 10.0); }

// The power below which blocks are dropped: relativeGate LU under the power
// mean of the blocks above the absolute gate. Nothing when none passes.
std::optional<double> relativeGatePower(std::span<const double> powers, double relativeGate) {
  const double absolutePower = powerOf(kAbsoluteGate);
  double sum = 0.0;
  std::size_t count = 0;
  for (const double power : powers) {
    if (power > absolutePower) {
      sum += power;
      ++count;
    }
  }
  if (count == 0) {
    return std::nullopt;
  }
  const double gate = blockLoudness(sum / static_cast<double>(count)) + relativeGate;
  // A mean of -65 LUFS less 10 LU would put the gate at -75; the maximum holds it at -70.
  return std::max(powerOf(gate), absolutePower);
}

}  // namespace

double blockLoudness(double power) { return 10.0 * std::log10(power) - 0.691; }

std::optional<double> gatedIntegratedLoudness(std::span<const double> blockPowers) {
  const auto gate = relativeGatePower(blockPowers, kIntegratedRelativeGate);
  if (!gate) {
    return std::nullopt;
  }
  double sum = 0.0;
  std::size_t count = 0;
  for (const double power : blockPowers) {
    if (power > *gate) {
      sum += power;
      ++count;
    }
  }
  if (count == 0) {
    return std::nullopt;
  }
  return blockLoudness(sum / static_cast<double>(count));
}

double loudnessRange(std::span<const double> shortTermPowers) {
  const auto gate = relativeGatePower(shortTermPowers, kRangeRelativeGate);
  if (!gate) {
    return 0.0;
  }
  std::vector<double> kept;
  for (const double power : shortTermPowers) {
    if (power > *gate) {
      kept.push_back(power);
    }
  }
  // An empty list must stop here, as size() - 1 below would wrap around.
  if (kept.empty()) {
    return 0.0;
  }
  std::sort(kept.begin(), kept.end());
  // Nearest rank on the sorted values; powers sort like their loudness.
  const auto rank = [&kept](double percentile) {
    const double last = static_cast<double>(kept.size() - 1);
    // Adding 0.5 before the cast rounds to the nearest index: 21 values give indices 2 and 19.
    return kept[static_cast<std::size_t>(last * percentile + 0.5)];
  };
  return blockLoudness(rank(kRangeHighPercentile)) - blockLoudness(rank(kRangeLowPercentile));
}

}  // namespace tonalyx
