// The one gating routine, in both its arithmetics, on block powers given by
// their loudness.
#include "loudness/block_gating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using tonalyx::BlockGating;

double powerOf(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

// The loudness of the power mean of blocks given by their loudness.
double meanOf(const std::vector<double>& lufs) {
  double sum = 0.0;
  for (const double l : lufs) {
    sum += powerOf(l);
  }
  return 10.0 * std::log10(sum / static_cast<double>(lufs.size())) - 0.691;
}

constexpr double kInfinite = std::numeric_limits<double>::infinity();

struct Case {
  const char* name;
  std::vector<double> blocks;  // LUFS; kInfinite for a block of infinite power
  std::optional<double> exact;
  std::optional<double> quantised;
};

const Case kCases[] = {
    {"nothing", {}, std::nullopt, std::nullopt},
    {"all below the absolute gate", {-75.0, -85.0, -120.0}, std::nullopt, std::nullopt},
    {"one level", {-20.0, -20.0, -20.0}, -20.0, -20.0},
    {"a quiet block under the relative gate", {-20.0, -20.0, -45.0}, -20.0, -20.0},
    // 0.1 LU keys: -23.04 counts as -23.0 and -23.06 as -23.1.
    {"quantised to tenths", {-23.04, -23.06}, meanOf({-23.04, -23.06}), meanOf({-23.0, -23.1})},
    // With the relative gate at -79 LUFS, blocks between -100 and -70 whose
    // key reaches the gate's count when quantised; the exact gating keeps
    // the absolute gate.
    {"quiet blocks above a low relative gate",
     {-69.0, -75.0, -75.0, -75.0},
     -69.0,
     meanOf({-69.0, -75.0, -75.0, -75.0})},
    {"blocks at or below -100 never count when quantised",
     {-69.0, -75.0, -100.0, -100.5},
     -69.0,
     meanOf({-69.0, -75.0})},
    // From an infinite block on, the quantised reading stays where it was.
    {"an infinite block", {-20.0, -20.0, kInfinite, -10.0}, std::nullopt, -20.0},
    {"an infinite block first", {kInfinite, -20.0}, std::nullopt, std::nullopt},
};

void expectReading(std::optional<double> actual, std::optional<double> expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (expected) {
    EXPECT_NEAR(*actual, *expected, 1e-9);
  }
}

TEST(BlockGating, ExactAndQuantisedArithmetic) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> powers;
    for (const double lufs : c.blocks) {
      powers.push_back(lufs == kInfinite ? kInfinite : powerOf(lufs));
    }
    expectReading(tonalyx::gatedIntegratedLoudness(powers, BlockGating::exactPowers), c.exact);
    expectReading(tonalyx::gatedIntegratedLoudness(powers, BlockGating::quantisedLoudness),
                  c.quantised);
  }
}

// An album is its tracks' blocks gated together: the same routine, so a
// loud and a quiet track meet one relative gate.
TEST(BlockGating, AlbumGatesAllTracksTogether) {
  const std::vector<double> loud(50, powerOf(-10.0));
  const std::vector<double> quiet(50, powerOf(-25.0));
  std::vector<double> album(loud);
  album.insert(album.end(), quiet.begin(), quiet.end());
  expectReading(tonalyx::gatedIntegratedLoudness(quiet), -25.0);
  // The quiet track lies more than 10 LU under the album's mean: dropped.
  expectReading(tonalyx::gatedIntegratedLoudness(album), -10.0);
}

}  // namespace
