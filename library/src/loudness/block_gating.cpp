/*
 * Reduces block powers to an integrated loudness or a loudness range by gating twice: an absolute
 * gate picks the blocks whose mean sets a relative gate, and that gate picks the blocks that
 * count. The exact route averages the powers themselves; the quantised route sorts blocks into
 * tenth-of-a-unit buckets and averages the bucket values. Means are taken on powers, with
 * blockLoudness and powerOf converting between the two scales.
 */
#include "loudness/block_gating.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace tonalyx {
namespace {

constexpr double kAbsoluteGate = -70.0;
constexpr double kIntegratedRelativeGate = -10.0;
constexpr double kRangeRelativeGate = -20.0;
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;
// Quantised blocks at or below this loudness are never counted.
constexpr double kQuantisedFloor = -100.0;

// Inverse of blockLoudness; the 0.691 offset must match there, or gates and blocks would be on
// different scales.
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
  // The relative gate never falls below the absolute one: a mean of -65 with a relative gate of
  // -10 gives -75, which is raised to -70.
  return std::max(powerOf(gate), absolutePower);
}

std::optional<double> exactIntegratedLoudness(std::span<const double> blockPowers) {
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
  // An infinite block makes the mean and the gate infinite, and no power exceeds that, so the
  // result is empty.
  if (count == 0) {
    return std::nullopt;
  }
  return blockLoudness(sum / static_cast<double>(count));
}

std::optional<double> quantisedIntegratedLoudness(std::span<const double> blockPowers) {
  // Blocks from the first infinite one onwards are left out, so the finite ones before it still
  // give a result.
  const auto firstInfinite =
      std::find(blockPowers.begin(), blockPowers.end(), std::numeric_limits<double>::infinity());
  const std::span<const double> counted(blockPowers.begin(), firstInfinite);
  // The relative gate is compared in loudness, not in power, and formed
  // with the offset in one constant, as the export always has.
  double sum = 0.0;
  std::size_t count = 0;
  for (const double power : counted) {
    if (blockLoudness(power) > kAbsoluteGate) {
      sum += power;
      ++count;
    }
  }
  if (count == 0) {
    return std::nullopt;
  }
  // Mean loudness minus 10, with no lower limit at -70: a mean of -65 gives a gate of -75, and a
  // block at -72 then counts.
  const double gate = 10.0 * std::log10(sum / static_cast<double>(count)) - 10.691;
  std::map<std::int32_t, std::int32_t> histogram;
  for (const double power : counted) {
    const double loudness = blockLoudness(power);
    if (loudness > kQuantisedFloor) {
      ++histogram[histogramKey(loudness)];
    }
  }
  // The gate lies below the loudest key whenever a block passed -70 LUFS.
  const auto start = static_cast<std::int32_t>(10.0 * gate);
  std::int64_t blocks = 0;
  double power = 0.0;
  // The start key is truncated towards zero while block keys are rounded. A gate of -33.47 starts
  // at -334, so a block at -33.46, stored under -335, is left out.
  for (auto entry = histogram.lower_bound(start); entry != histogram.end(); ++entry) {
    blocks += entry->second;
    // Each bucket counts with the power of its key, not of its blocks: key -230 stands for -23.0
    // LUFS, about 0.00588.
    power += entry->second * std::pow(10.0, (entry->first * 0.1 + 0.691) * 0.1);
  }
  if (blocks == 0) {
    return std::nullopt;
  }
  return blockLoudness(power / static_cast<double>(blocks));
}

}  // namespace

double blockLoudness(double power) { return 10.0 * std::log10(power) - 0.691; }

// Rounds to the nearest tenth, halves away from zero: -23.06 becomes -230.6, then -231.1, and
// truncates to -231. The limits are tested first because casting an out-of-range double to an
// integer is undefined.
std::int32_t histogramKey(double loudness) {
  const double tenths = 10.0 * loudness;
  constexpr double kTop = std::numeric_limits<std::int32_t>::max();
  constexpr double kBottom = std::numeric_limits<std::int32_t>::min();
  if (tenths >= kTop) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (tenths <= kBottom) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(tenths > 0.0 ? tenths + 0.5 : tenths - 0.5);
}

std::optional<double> gatedIntegratedLoudness(std::span<const double> blockPowers,
                                              BlockGating gating) {
  return gating == BlockGating::exactPowers ? exactIntegratedLoudness(blockPowers)
                                            : quantisedIntegratedLoudness(blockPowers);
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
  // The rank below needs at least one value, since size() - 1 would wrap on an empty vector.
  if (kept.empty()) {
    return 0.0;
  }
  std::sort(kept.begin(), kept.end());
  // Nearest rank on the sorted values; powers sort like their loudness.
  const auto rank = [&kept](double percentile) {
    // With 21 values `last` is 20, so the percentiles pick indices 2 and 19; a single value gives
    // a range of 0.
    const double last = static_cast<double>(kept.size() - 1);
    return kept[static_cast<std::size_t>(last * percentile + 0.5)];
  };
  return blockLoudness(rank(kRangeHighPercentile)) - blockLoudness(rank(kRangeLowPercentile));
}

}  // namespace tonalyx
