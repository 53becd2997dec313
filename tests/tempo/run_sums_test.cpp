#include "tempo/run_sums.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using tonalyx::tempo::runSums;

// Values whose sums depend on the order they are added in: magnitudes over
// twenty octaves, both signs.
std::vector<float> spreadValues(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-10, 10);
  std::vector<float> values(count);
  for (float& value : values) {
    value = std::ldexp(mantissa(random), exponent(random));
  }
  return values;
}

// Run r's values added one after another onto 0.
float oneAfterAnother(const float* run, std::size_t count) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < count; ++k) {
    sum += run[k];
  }
  return sum;
}

void expectSameBitsAsOneAfterAnother(const std::vector<float>& values, std::size_t count,
                                     std::size_t runs) {
  std::vector<float> sums(runs + 1, 123.0f);
  runSums(values.data(), count, runs, sums.data());
  for (std::size_t r = 0; r < runs; ++r) {
    const float expected = oneAfterAnother(values.data() + r * count, count);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sums[r]), std::bit_cast<std::uint32_t>(expected))
        << "run length " << count << ", run " << r << " of " << runs << ": " << sums[r]
        << " instead of " << expected;
  }
  EXPECT_EQ(sums[runs], 123.0f) << "wrote past the last run";
}

TEST(RunSums, EachRunIsAddedInItsOwnOrder) {
  // Whole groups of eight runs, partial ones and fewer than one group, for
  // the lengths that the decimation and the low band use.
  for (const std::size_t count : {4u, 6u, 8u, 9u, 16u}) {
    for (const std::size_t runs : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 259u}) {
      const std::vector<float> values =
          spreadValues(count * runs, static_cast<std::uint32_t>(count * 1000 + runs));
      expectSameBitsAsOneAfterAnother(values, count, runs);
    }
  }
}

TEST(RunSums, SignedZerosInfinitiesAndNaNsAsInOneRunAtATime) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Eight runs of eight: negative zeros alone (a sum onto 0 is +0), an
  // infinity, both infinities, a NaN, the largest floats overflowing, and
  // values that cancel.
  const std::vector<std::vector<float>> runs = {
      {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f},
      {1.0f, kInfinity, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f},
      {kInfinity, 1.0f, -kInfinity, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {0.5f, 0.5f, kNaN, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
      {3.0e38f, 3.0e38f, -3.0e38f, -3.0e38f, 0.0f, 0.0f, 0.0f, 0.0f},
      {1.0e8f, 1.0f, -1.0e8f, 1.0f, 1.0e8f, 1.0f, -1.0e8f, 1.0f},
      {-1.0f, 1.0f, -0.0f, 0.0f, -0.0f, -0.0f, 0.0f, -0.0f},
      {1.0e-45f, 1.0e-45f, 1.0e-45f, 1.0e-45f, -1.0e-45f, 0.0f, 0.0f, 0.0f},
  };
  std::vector<float> values;
  for (const auto& run : runs) {
    values.insert(values.end(), run.begin(), run.end());
  }
  expectSameBitsAsOneAfterAnother(values, 8, runs.size());
  // The same runs behind one more, so that they straddle groups of eight.
  values.insert(values.begin(), runs[5].begin(), runs[5].end());
  expectSameBitsAsOneAfterAnother(values, 8, runs.size() + 1);
}

}  // namespace
