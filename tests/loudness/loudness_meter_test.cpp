#include "loudness/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "reference_meter.h"
#include "test_signals.h"

namespace {

using loudness_test::ReferenceMeter;
using loudness_test::Segment;
using tonalyx::LoudnessMeter;

struct Readings {
  float integrated;
  float shortTerm;
  float momentary;
  // The double-precision state behind them, where any change in the order
  // of the arithmetic would show first.
  std::vector<std::vector<double>> subBlockSums;
  std::vector<double> shortTermPower;
  std::vector<double> momentaryPower;
};

Readings readingsOf(const LoudnessMeter& meter) {
  return {meter.integratedLoudness(), meter.shortTermLoudness(), meter.momentaryLoudness(),
          meter.subBlockSums(),       meter.shortTermPower(),    meter.momentaryPower()};
}

// Feeds interleaved frames in calls of `block` frames (0: all at once).
Readings feed(LoudnessMeter& meter, const std::vector<float>& samples, std::uint32_t channels,
              std::uint32_t block = 0) {
  const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
  const std::uint32_t step = block == 0 ? std::max(frames, 1u) : block;
  for (std::uint32_t offset = 0; offset < frames; offset += step) {
    meter.addInterleaved(samples.data() + std::size_t{offset} * channels, channels,
                         std::min(step, frames - offset));
  }
  return readingsOf(meter);
}

Readings measure(double rate, std::int32_t channels, std::int32_t requestRate,
                 const std::vector<float>& samples, std::uint32_t block = 0) {
  LoudnessMeter meter;
  meter.prepare(rate, channels, 2048, requestRate);
  return feed(meter, samples, static_cast<std::uint32_t>(channels), block);
}

void expectIdentical(const Readings& actual, const Readings& expected) {
  EXPECT_EQ(actual.integrated, expected.integrated);
  EXPECT_EQ(actual.shortTerm, expected.shortTerm);
  EXPECT_EQ(actual.momentary, expected.momentary);
  EXPECT_EQ(actual.subBlockSums, expected.subBlockSums);
  EXPECT_EQ(actual.shortTermPower, expected.shortTermPower);
  EXPECT_EQ(actual.momentaryPower, expected.momentaryPower);
}

TEST(LoudnessMeter, ChoosesTheSubBlockSetUpForRateAndRequestRate) {
  struct SetUp {
    double rate;
    std::int32_t requestRate;
    std::int32_t length, count, perStep, momentary;
  };
  const SetUp cases[] = {
      {48000, 1, 4800, 30, 1, 4},  {44100, 1, 4410, 30, 1, 4},  {11025, 1, 1102, 30, 1, 4},
      {44100, 20, 2205, 60, 2, 8}, {22050, 20, 735, 90, 3, 12}, {10, 1, 1, 30, 1, 4},
  };
  LoudnessMeter meter;
  EXPECT_EQ(meter.subBlockLength(), 2205) << "constructed for 44100 Hz, request rate 20";
  for (const SetUp& c : cases) {
    SCOPED_TRACE(c.rate);
    meter.prepare(c.rate, 2, 2048, c.requestRate);
    EXPECT_EQ(meter.subBlockLength(), c.length);
    EXPECT_EQ(meter.subBlockCount(), c.count);
    EXPECT_EQ(meter.subBlocksPerStep(), c.perStep);
    EXPECT_EQ(meter.momentarySubBlocks(), c.momentary);
  }
}

TEST(LoudnessMeter, WeighsChannelsThreeAndFourHigher) {
  LoudnessMeter meter;
  meter.prepare(48000, 6, 2048, 1);
  EXPECT_EQ(meter.channelWeights(), (std::vector<double>{1.0, 1.0, 1.0, 1.41, 1.41, 1.0}));

  // A tone in one channel of six: channels 3 and 4 read 10*log10(1.41)
  // louder than the others, which all read the same.
  const std::vector<float> tone = loudness_test::toneSegments(48000, 1, {{-20.0, 3.0}});
  std::vector<float> results;
  for (std::size_t loud = 0; loud < 6; ++loud) {
    std::vector<float> frames(tone.size() * 6, 0.0f);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      frames[i * 6 + loud] = tone[i];
    }
    results.push_back(measure(48000, 6, 1, frames).integrated);
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  EXPECT_EQ(results[5], results[0]);
  EXPECT_EQ(results[4], results[3]);
  EXPECT_NEAR(results[3] - results[0], 10.0 * std::log10(1.41), 0.1);
}

TEST(LoudnessMeter, RoundsHistogramKeysHalfAwayFromZero) {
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
    EXPECT_EQ(LoudnessMeter::histogramKey(loudness), key) << loudness;
  }
}

TEST(LoudnessMeter, RefusesRatesThatCannotBeMeasured) {
  LoudnessMeter meter;
  for (const double rate : {9.99, 0.0, -48000.0, std::nan(""), 1e12}) {
    EXPECT_THROW(meter.prepare(rate, 2, 2048, 1), std::invalid_argument) << rate;
  }
  EXPECT_THROW(meter.prepare(48000, -1, 2048, 1), std::invalid_argument);
  // A refused prepare leaves the previous set-up in place.
  EXPECT_EQ(meter.subBlockLength(), 2205);

  // The lowest rate works: one sample per sub-block.
  meter.prepare(10.0, 1, 2048, 1);
  const std::vector<float> samples(100, 0.5f);
  meter.addInterleaved(samples.data(), 1, 100);
  EXPECT_NE(meter.integratedLoudness(), LoudnessMeter::kNotMeasured);
}

// The same frames give bit-identical readings however they are split into
// calls, and the same as the plain reference order.
TEST(LoudnessMeter, MatchesThePlainOrderForAnyBlockSizes) {
  struct Config {
    double rate;
    int channels;
    int requestRate;
  };
  const Config configs[] = {
      {48000, 2, 1}, {44100, 1, 1}, {44100, 3, 20}, {22050, 6, 20}, {11025, 2, 1}, {44100, 5, 1},
  };
  for (const Config& config : configs) {
    SCOPED_TRACE(testing::Message() << config.rate << " Hz, " << config.channels << " channels");
    const std::vector<float> samples =
        loudness_test::variedProgramme(static_cast<int>(config.rate), config.channels, 6.5, 11);
    const auto channels = static_cast<std::uint32_t>(config.channels);

    ReferenceMeter reference(config.rate, config.channels, config.requestRate);
    reference.addInterleaved(samples.data(), channels,
                             static_cast<std::uint32_t>(samples.size() / channels));
    const Readings expected{reference.integrated,     reference.shortTerm,
                            reference.momentary,      reference.rings,
                            reference.shortTermPower, reference.momentaryPower};
    ASSERT_GT(expected.integrated, -60.0f);

    // 31 to 41: around the shortest call for which a channel pair runs
    // through both stages at once, on CPUs that can.
    for (const std::uint32_t block : {0u, 2048u, 1u, 4799u, 31u, 32u, 41u}) {
      SCOPED_TRACE(block);
      expectIdentical(measure(config.rate, config.channels, config.requestRate, samples, block),
                      expected);
    }

    // Irregular calls, empty ones included.
    LoudnessMeter meter;
    meter.prepare(config.rate, config.channels, 2048, config.requestRate);
    const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
    std::uint32_t size = 0;
    for (std::uint32_t offset = 0; offset < frames;) {
      const std::uint32_t count = std::min(size, frames - offset);
      meter.addInterleaved(samples.data() + std::size_t{offset} * channels, channels, count);
      offset += count;
      size = (size * 13 + 5) % 9000;
    }
    expectIdentical(readingsOf(meter), expected);
  }
}

TEST(LoudnessMeter, ReportsNothingWithoutAMeasurableBlock) {
  // Silence: no block above -100 LUFS.
  LoudnessMeter silent;
  silent.prepare(48000, 2, 2048, 1);
  feed(silent, std::vector<float>(2 * 96000, 0.0f), 2);
  EXPECT_EQ(silent.integratedLoudness(), LoudnessMeter::kNotMeasured);
  EXPECT_TRUE(silent.blockHistogram().empty());

  // Just short of one sub-block: nothing; the sub-block's last frame makes
  // the first step.
  const std::vector<float> loud = loudness_test::toneSegments(48000, 2, {{-10.0, 0.1}});
  ASSERT_EQ(loud.size(), 2u * 4800);
  const std::vector<float> shortOfOne(loud.begin(), loud.end() - 2);
  EXPECT_EQ(measure(48000, 2, 1, shortOfOne).integrated, LoudnessMeter::kNotMeasured);
  EXPECT_NE(measure(48000, 2, 1, loud).integrated, LoudnessMeter::kNotMeasured);

  // Every block between -100 and -70 LUFS: filed, but never integrated.
  LoudnessMeter quiet;
  quiet.prepare(48000, 2, 2048, 1);
  feed(quiet, loudness_test::toneSegments(48000, 2, {{-85.0, 3.0}}), 2);
  EXPECT_FALSE(quiet.blockHistogram().empty());
  EXPECT_EQ(quiet.integratedLoudness(), LoudnessMeter::kNotMeasured);
}

TEST(LoudnessMeter, FirstBlocksOfASteadySignalRampUp) {
  LoudnessMeter meter;
  meter.prepare(48000, 2, 2048, 1);
  feed(meter, loudness_test::toneSegments(48000, 2, {{-20.0, 2.0}}), 2);

  // 20 steps: three ramp blocks of 1/4, 2/4 and 3/4 the power, then the
  // steady level.
  const auto& histogram = meter.blockHistogram();
  int total = 0;
  for (const auto& entry : histogram) {
    total += entry.second;
  }
  EXPECT_EQ(total, 20);
  const std::int32_t steady = histogram.rbegin()->first;
  EXPECT_NEAR(steady, -200, 1);
  EXPECT_EQ(histogram.rbegin()->second, 17);
  std::vector<std::int32_t> ramp;
  for (const auto& entry : histogram) {
    if (entry.first != steady) {
      ramp.push_back(entry.first);
    }
  }
  ASSERT_EQ(ramp.size(), 3u);
  EXPECT_NEAR(ramp[0], steady - 60.2, 1.0);
  EXPECT_NEAR(ramp[1], steady - 30.1, 1.0);
  EXPECT_NEAR(ramp[2], steady - 12.5, 1.0);
}

TEST(LoudnessMeter, MeasuresOnlyChannelsBothPreparedAndGiven) {
  const std::vector<float> stereo = loudness_test::variedProgramme(44100, 2, 4.0, 3);
  const std::vector<float> loudThird = loudness_test::variedProgramme(44100, 1, 4.0, 4);
  std::vector<float> three;
  std::vector<float> left;
  for (std::size_t i = 0; i < loudThird.size(); ++i) {
    three.insert(three.end(), {stereo[2 * i], stereo[2 * i + 1], 4.0f * loudThird[i]});
    left.push_back(stereo[2 * i]);
  }
  LoudnessMeter meter;
  meter.prepare(44100, 2, 2048, 1);
  feed(meter, three, 3, 2048);
  EXPECT_EQ(meter.integratedLoudness(), measure(44100, 2, 1, stereo, 2048).integrated);

  meter.prepare(44100, 2, 2048, 1);
  feed(meter, left, 1, 2048);
  EXPECT_EQ(meter.integratedLoudness(), measure(44100, 1, 1, left, 2048).integrated);
}

TEST(LoudnessMeter, PrepareDiscardsEarlierMeasurement) {
  const std::vector<float> loud = loudness_test::toneSegments(44100, 2, {{-6.0, 2.0}});
  const std::vector<float> quiet = loudness_test::variedProgramme(44100, 2, 3.0, 5);
  LoudnessMeter meter;
  meter.prepare(44100, 2, 2048, 1);
  feed(meter, loud, 2, 1000);
  meter.prepare(44100, 2, 2048, 1);
  expectIdentical(feed(meter, quiet, 2, 1000), measure(44100, 2, 1, quiet, 1000));
}

TEST(LoudnessMeter, LoudnessRangeSpansTheTwoLevels) {
  std::vector<Segment> segments;
  for (int i = 0; i < 3; ++i) {
    segments.push_back({-20.0, 8.0});
    segments.push_back({-30.0, 8.0});
  }
  LoudnessMeter meter;
  meter.prepare(44100, 2, 2048, 1);
  feed(meter, loudness_test::toneSegments(44100, 2, segments), 2, 2048);
  EXPECT_NEAR(meter.loudnessRangeHigh(), -20.0, 0.2);
  EXPECT_NEAR(meter.loudnessRangeLow(), -30.0, 0.2);
}

}  // namespace
