// The meter in the mode the intgLoudness export uses, through its outputs:
// the integrated loudness and the gating blocks, against the plain
// reference meter to the bit.
#include "loudness/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "loudness/block_gating.h"
#include "reference_meter.h"
#include "test_signals.h"

namespace {

using loudness_test::ReferenceMeter;
using tonalyx::LoudnessMeter;

constexpr auto kQuantised = LoudnessMeter::Mode::quantisedFromStart;

// What the export returns for the meter's integrated loudness.
float exportsReading(const LoudnessMeter& meter) {
  return static_cast<float>(meter.integratedLoudness().value_or(-300.0));
}

struct Readings {
  float integrated;
  std::vector<double> blocks;
};

// Feeds interleaved frames in calls of `block` frames (0: all at once).
Readings feed(LoudnessMeter& meter, const std::vector<float>& samples, std::uint32_t channels,
              std::uint32_t block = 0) {
  const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
  const std::uint32_t step = block == 0 ? std::max(frames, 1u) : block;
  for (std::uint32_t offset = 0; offset < frames; offset += step) {
    meter.addInterleaved(samples.data() + std::size_t{offset} * channels, channels,
                         std::min(step, frames - offset));
  }
  return {exportsReading(meter), meter.gatingBlockPowers()};
}

Readings measure(double rate, std::int32_t channels, const std::vector<float>& samples,
                 std::uint32_t block = 0, LoudnessMeter::Mode mode = kQuantised) {
  LoudnessMeter meter;
  meter.prepare(rate, channels, mode);
  return feed(meter, samples, static_cast<std::uint32_t>(channels), block);
}

TEST(ExportsLoudness, WeighsChannelsThreeAndFourHigherWithoutALayout) {
  // A tone in one channel of six: channels 3 and 4 read 10*log10(1.41)
  // louder than the others, which all read the same; the LFE index counts.
  const std::vector<float> tone = loudness_test::toneSegments(48000, 1, {{-20.0, 3.0}});
  std::vector<float> results;
  for (std::size_t loud = 0; loud < 6; ++loud) {
    std::vector<float> frames(tone.size() * 6, 0.0f);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      frames[i * 6 + loud] = tone[i];
    }
    results.push_back(measure(48000, 6, frames).integrated);
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  EXPECT_EQ(results[5], results[0]);
  EXPECT_EQ(results[4], results[3]);
  EXPECT_NEAR(results[3] - results[0], 10.0 * std::log10(1.41), 0.1);
}

TEST(ExportsLoudness, RoundsHistogramKeysHalfAwayFromZero) {
  const std::pair<double, std::int32_t> cases[] = {
      {-23.04, -230},
      {-23.06, -231},
      {0.04, 0},
      {0.06, 1},
      {-0.04, 0},
      {-0.06, -1},
      {-99.99, -1000},
      {12.35, 124},
      {-69.95, -700},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
  };
  for (const auto& [loudness, key] : cases) {
    EXPECT_EQ(tonalyx::histogramKey(loudness), key) << loudness;
  }
}

TEST(ExportsLoudness, RefusesRatesThatCannotBeMeasured) {
  LoudnessMeter meter;
  for (const double rate : {9.99, 0.0, -48000.0, std::nan(""), 1e12}) {
    EXPECT_THROW(meter.prepare(rate, 2, kQuantised), std::invalid_argument) << rate;
  }
  EXPECT_THROW(meter.prepare(48000, -1, kQuantised), std::invalid_argument);

  // The lowest rate works: one sample per step.
  meter.prepare(10.0, 1, kQuantised);
  const std::vector<float> samples(100, 0.5f);
  meter.addInterleaved(samples.data(), 1, 100);
  EXPECT_TRUE(meter.integratedLoudness());
}

// The same frames give bit-identical readings however they are split into
// calls, and the same as the plain reference order.
TEST(ExportsLoudness, MatchesThePlainOrderForAnyBlockSizes) {
  struct Config {
    double rate;
    int channels;
  };
  const Config configs[] = {
      {48000, 2}, {44100, 1}, {44100, 3}, {22050, 6}, {11025, 2}, {44100, 5},
  };
  for (const Config& config : configs) {
    SCOPED_TRACE(testing::Message() << config.rate << " Hz, " << config.channels << " channels");
    const std::vector<float> samples =
        loudness_test::variedProgramme(static_cast<int>(config.rate), config.channels, 6.5, 11);
    const auto channels = static_cast<std::uint32_t>(config.channels);

    ReferenceMeter reference(config.rate, config.channels, 1);
    reference.addInterleaved(samples.data(), channels,
                             static_cast<std::uint32_t>(samples.size() / channels));
    ASSERT_GT(reference.integrated, -60.0f);

    const Readings whole = measure(config.rate, config.channels, samples);
    EXPECT_EQ(whole.integrated, reference.integrated);
    // The newest gating block is the reference's momentary loudness.
    ASSERT_FALSE(whole.blocks.empty());
    EXPECT_EQ(static_cast<float>(tonalyx::blockLoudness(whole.blocks.back())), reference.momentary);

    // 31 to 41: around the shortest call for which a channel pair runs
    // through both stages at once, on CPUs that can.
    for (const std::uint32_t block : {2048u, 1u, 4799u, 31u, 32u, 41u}) {
      SCOPED_TRACE(block);
      const Readings split = measure(config.rate, config.channels, samples, block);
      EXPECT_EQ(split.integrated, whole.integrated);
      EXPECT_EQ(split.blocks, whole.blocks);
    }

    // Irregular calls, empty ones included.
    LoudnessMeter meter;
    meter.prepare(config.rate, config.channels, kQuantised);
    const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
    std::uint32_t size = 0;
    for (std::uint32_t offset = 0; offset < frames;) {
      const std::uint32_t count = std::min(size, frames - offset);
      meter.addInterleaved(samples.data() + std::size_t{offset} * channels, channels, count);
      offset += count;
      size = (size * 13 + 5) % 9000;
    }
    EXPECT_EQ(exportsReading(meter), whole.integrated);
    EXPECT_EQ(meter.gatingBlockPowers(), whole.blocks);
  }
}

TEST(ExportsLoudness, ReportsNothingWithoutAMeasurableBlock) {
  EXPECT_EQ(measure(48000, 2, std::vector<float>(2 * 96000, 0.0f)).integrated, -300.0f);

  // Just short of one step: nothing; the step's last frame makes the first
  // block.
  const std::vector<float> loud = loudness_test::toneSegments(48000, 2, {{-10.0, 0.1}});
  ASSERT_EQ(loud.size(), 2u * 4800);
  const std::vector<float> shortOfOne(loud.begin(), loud.end() - 2);
  const Readings none = measure(48000, 2, shortOfOne);
  EXPECT_EQ(none.integrated, -300.0f);
  EXPECT_TRUE(none.blocks.empty());
  const Readings one = measure(48000, 2, loud);
  EXPECT_NE(one.integrated, -300.0f);
  EXPECT_EQ(one.blocks.size(), 1u);

  // Every block between -100 and -70 LUFS: never integrated.
  const Readings quiet = measure(48000, 2, loudness_test::toneSegments(48000, 2, {{-85.0, 3.0}}));
  EXPECT_EQ(quiet.blocks.size(), 30u);
  EXPECT_EQ(quiet.integrated, -300.0f);
}

TEST(ExportsLoudness, FirstBlocksOfASteadySignalRampUp) {
  const std::vector<float> tone = loudness_test::toneSegments(48000, 2, {{-20.0, 2.0}});
  const Readings exports = measure(48000, 2, tone);
  const Readings standards = measure(48000, 2, tone, 0, LoudnessMeter::Mode::standards);

  // 20 steps: three blocks of 1/4, 2/4 and 3/4 of the steady power before
  // the first whole window, which is where the standards' blocks begin.
  ASSERT_EQ(exports.blocks.size(), 20u);
  ASSERT_EQ(standards.blocks.size(), 17u);
  const double steady = exports.blocks.back();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(exports.blocks[i] / steady, (i + 1) / 4.0, 0.01) << i;
  }
  EXPECT_EQ(std::vector<double>(exports.blocks.begin() + 3, exports.blocks.end()),
            standards.blocks);
  // The ramp pulls the export's reading below the tone's level.
  EXPECT_LT(exports.integrated, standards.integrated - 0.1f);
  EXPECT_NEAR(standards.integrated, -20.0, 0.1);
}

TEST(ExportsLoudness, MeasuresOnlyChannelsBothPreparedAndGiven) {
  const std::vector<float> stereo = loudness_test::variedProgramme(44100, 2, 4.0, 3);
  const std::vector<float> loudThird = loudness_test::variedProgramme(44100, 1, 4.0, 4);
  std::vector<float> three;
  std::vector<float> left;
  for (std::size_t i = 0; i < loudThird.size(); ++i) {
    three.insert(three.end(), {stereo[2 * i], stereo[2 * i + 1], 4.0f * loudThird[i]});
    left.push_back(stereo[2 * i]);
  }
  LoudnessMeter meter;
  meter.prepare(44100, 2, kQuantised);
  EXPECT_EQ(feed(meter, three, 3, 2048).integrated, measure(44100, 2, stereo, 2048).integrated);

  meter.prepare(44100, 2, kQuantised);
  EXPECT_EQ(feed(meter, left, 1, 2048).integrated, measure(44100, 1, left, 2048).integrated);
}

TEST(ExportsLoudness, PrepareDiscardsEarlierMeasurement) {
  const std::vector<float> loud = loudness_test::toneSegments(44100, 2, {{-6.0, 2.0}});
  const std::vector<float> quiet = loudness_test::variedProgramme(44100, 2, 3.0, 5);
  LoudnessMeter meter;
  meter.prepare(44100, 2, LoudnessMeter::Mode::standards);
  feed(meter, loud, 2, 1000);
  meter.prepare(44100, 2, kQuantised);
  const Readings again = feed(meter, quiet, 2, 1000);
  const Readings fresh = measure(44100, 2, quiet, 1000);
  EXPECT_EQ(again.integrated, fresh.integrated);
  EXPECT_EQ(again.blocks, fresh.blocks);
}

}  // namespace
