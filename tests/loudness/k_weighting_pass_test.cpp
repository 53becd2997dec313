// The fused K-weighting pass against the plain order (de-interleave, each
// stage's filterBlock, square in float, add in double) to the bit: sums and
// filter state, over channel layouts, call sizes around where the vector
// schedules take over, outputs near the flush threshold and inputs that are
// not finite.
#include "loudness/k_weighting_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "loudness/k_weighting_coefficients.h"

namespace {

using tonalyx::SecondOrderIIRFilter;

SecondOrderIIRFilter makeStage(const SecondOrderIIRFilter::Coefficients& c) {
  return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Stages {
  SecondOrderIIRFilter shelf = makeStage(tonalyx::kShelfAt48k);
  SecondOrderIIRFilter highPass = makeStage(tonalyx::kHighPassAt48k);
  std::vector<double> sums;

  Stages(double rate, std::int32_t channels) : sums(static_cast<std::size_t>(channels), 0.0) {
    shelf.prepare(rate, channels);
    highPass.prepare(rate, channels);
  }
};

// The plain order over frames [begin, end) of every channel.
void plainPass(Stages& stages, const std::vector<float>& interleaved, std::int32_t channels,
               std::size_t begin, std::size_t end) {
  const auto n = static_cast<std::size_t>(channels);
  std::vector<std::vector<float>> planes(n, std::vector<float>(end - begin));
  std::vector<float*> pointers;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = begin; i < end; ++i) {
      planes[j][i - begin] = interleaved[i * n + j];
    }
    pointers.push_back(planes[j].data());
  }
  const auto count = static_cast<std::uint32_t>(end - begin);
  stages.shelf.filterBlock(pointers.data(), channels, count);
  stages.highPass.filterBlock(pointers.data(), channels, count);
  for (std::size_t j = 0; j < n; ++j) {
    for (const float y : planes[j]) {
      const float squared = y * y;
      stages.sums[j] += static_cast<double>(squared);
    }
  }
}

void expectSameBits(Stages& fused, Stages& plain, std::int32_t channels) {
  for (std::int32_t j = 0; j < channels; ++j) {
    SCOPED_TRACE(j);
    const auto k = static_cast<std::size_t>(j);
    EXPECT_TRUE(sameBits(fused.sums[k], plain.sums[k])) << fused.sums[k] << " " << plain.sums[k];
    EXPECT_TRUE(sameBits(fused.shelf.z1(j), plain.shelf.z1(j)));
    EXPECT_TRUE(sameBits(fused.shelf.z2(j), plain.shelf.z2(j)));
    EXPECT_TRUE(sameBits(fused.highPass.z1(j), plain.highPass.z1(j)));
    EXPECT_TRUE(sameBits(fused.highPass.z2(j), plain.highPass.z2(j)));
  }
}

// Noise at the given peak: at 1e-8 and just above, many outputs of both
// stages land on either side of the flush threshold.
std::vector<float> noise(std::size_t samples, double peak, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> spread(-peak, peak);
  std::vector<float> values(samples);
  for (float& v : values) {
    v = static_cast<float>(spread(generator));
  }
  return values;
}

TEST(KWeightingPass, MatchesThePlainOrderBitForBit) {
  struct Case {
    const char* name;
    double peak;
    // A sample (frame, channel) set to `odd` after generation, or -1.
    long oddFrame;
    float odd;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"programme level", 0.5, -1, 0.0f},           {"around the flush threshold", 3e-8, -1, 0.0f},
      {"just below the threshold", 1e-8, -1, 0.0f}, {"a NaN sample", 0.25, 700, kNaN},
      {"an infinite sample", 0.25, 900, kInf},
  };
  for (const Case& c : cases) {
    for (const std::int32_t channels : {1, 2, 3}) {
      for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channels, " << rate);
        const std::size_t frames = 3000;
        const auto n = static_cast<std::size_t>(channels);
        std::vector<float> samples = noise(frames * n, c.peak, 7u + static_cast<std::uint32_t>(n));
        if (c.oddFrame >= 0) {
          samples[static_cast<std::size_t>(c.oddFrame) * n + n - 1] = c.odd;
        }
        Stages fused(rate, channels);
        Stages plain(rate, channels);
        // Calls of varied sizes, some below and some above where the vector
        // schedules take over, the state carried across them.
        std::size_t begin = 0;
        for (const std::size_t size : {31u, 32u, 33u, 1u, 45u, 1000u, 7u, 2048u}) {
          const std::size_t end = std::min(frames, begin + size);
          tonalyx::addKWeightedSquares(fused.shelf, fused.highPass, samples.data() + begin * n, n,
                                       end - begin, channels, fused.sums.data());
          plainPass(plain, samples, channels, begin, end);
          begin = end;
        }
        ASSERT_EQ(begin, frames);
        expectSameBits(fused, plain, channels);
      }
    }
  }
}

}  // namespace
