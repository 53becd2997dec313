#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ebur128_reference.h"
#include "loudness/loudness_meter.h"
#include "test_signals.h"

namespace {

using loudness_test::Segment;

// The meter in `mode` (by default the standards') after `samples`, fed in
// calls of `block` frames.
tonalyx::LoudnessMeter measure(
    const std::vector<float>& samples, int sampleRate, int channels, std::uint32_t block = 2048,
    tonalyx::LoudnessMeter::Mode mode = tonalyx::LoudnessMeter::Mode::standards) {
  tonalyx::LoudnessMeter statistics;
  statistics.prepare(sampleRate, channels, mode);
  const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
  for (std::uint32_t done = 0; done < frames; done += block) {
    statistics.addInterleaved(samples.data() + static_cast<std::size_t>(done) * channels,
                              static_cast<std::uint32_t>(channels), std::min(block, frames - done));
  }
  return statistics;
}

// Stereo 1 kHz tones in segments, with the loudness range they must give.
struct RangeCase {
  const char* name;
  std::vector<Segment> segments;
  double expectedRange;
};

class LoudnessRangeOfTones : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LoudnessRangeOfTones, MatchesTheNominalRangeAndTheReferenceMeter) {
  const RangeCase& c = GetParam();
  const auto samples = loudness_test::toneSegments(48000, 2, c.segments);
  const auto statistics = measure(samples, 48000, 2);
  const auto reference = measure_test::measureWithEbur128(samples, 48000, 2);
  EXPECT_NEAR(statistics.loudnessRange(), c.expectedRange, 0.1);
  EXPECT_NEAR(statistics.loudnessRange(), reference.loudnessRangeAt10Hz, 0.1);
}

// The stepped tones of the loudness range standard's test set.
INSTANTIATE_TEST_SUITE_P(
    SteppedTones, LoudnessRangeOfTones,
    ::testing::Values(
        RangeCase{"TenLu", {{-20.0, 20.0}, {-30.0, 20.0}}, 10.0},
        RangeCase{"FiveLu", {{-20.0, 20.0}, {-15.0, 20.0}}, 5.0},
        RangeCase{"TwentyLu", {{-40.0, 20.0}, {-20.0, 20.0}}, 20.0},
        RangeCase{"FifteenLu",
                  {{-50.0, 20.0}, {-35.0, 20.0}, {-20.0, 20.0}, {-35.0, 20.0}, {-50.0, 20.0}},
                  15.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardsLoudness, ProgrammeMaterialAgreesWithTheReferenceMeter) {
  struct Case {
    int sampleRate;
    int channels;
  };
  for (const Case c : {Case{44100, 2}, Case{48000, 1}, Case{96000, 2}}) {
    SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.channels << " channels");
    const auto samples = loudness_test::variedProgramme(c.sampleRate, c.channels, 40.0, 7);
    const auto statistics = measure(samples, c.sampleRate, c.channels);
    const auto reference = measure_test::measureWithEbur128(samples, c.sampleRate, c.channels);
    ASSERT_TRUE(statistics.maxMomentaryLoudness() && statistics.maxShortTermLoudness());
    EXPECT_NEAR(*statistics.maxMomentaryLoudness(), reference.maxMomentary, 0.1);
    EXPECT_NEAR(*statistics.maxShortTermLoudness(), reference.maxShortTerm, 0.1);
    EXPECT_NEAR(statistics.loudnessRange(), reference.loudnessRangeAt10Hz, 0.1);
    ASSERT_TRUE(statistics.integratedLoudness());
    // The K-weighting is designed anew for each rate; at 96 kHz the two
    // designs part by a few thousandths of a LU more.
    EXPECT_NEAR(*statistics.integratedLoudness(), reference.integrated,
                c.sampleRate > 48000 ? 0.03 : 0.02);
  }
}

TEST(StandardsLoudness, MaximaOfASteadyToneWithABurst) {
  // -23 dBFS stereo 1 kHz reads -23 LUFS; a 1 s burst 10 dB louder lifts
  // the momentary maximum to its level, the short-term one by a third of
  // its power.
  const auto samples =
      loudness_test::toneSegments(48000, 2, {{-23.0, 10.0}, {-13.0, 1.0}, {-23.0, 10.0}});
  const auto statistics = measure(samples, 48000, 2);
  const auto reference = measure_test::measureWithEbur128(samples, 48000, 2);
  ASSERT_TRUE(statistics.maxMomentaryLoudness() && statistics.maxShortTermLoudness());
  EXPECT_NEAR(*statistics.maxMomentaryLoudness(), -13.0, 0.1);
  EXPECT_NEAR(*statistics.maxShortTermLoudness(), reference.maxShortTerm, 0.1);
  EXPECT_NEAR(*statistics.maxShortTermLoudness(), -23.0 + 10.0 * std::log10(1.0 + 9.0 / 3.0), 0.1);
}

TEST(StandardsLoudness, BlockSizesDoNotChangeTheResult) {
  const auto samples = loudness_test::variedProgramme(44100, 2, 5.0, 3);
  const auto whole = measure(samples, 44100, 2, 1u << 24);
  for (const std::uint32_t block : {1u, 333u, 4410u}) {
    const auto split = measure(samples, 44100, 2, block);
    EXPECT_EQ(split.gatingBlockPowers(), whole.gatingBlockPowers()) << "blocks of " << block;
    EXPECT_EQ(split.loudnessRange(), whole.loudnessRange());
  }
}

// The two modes are one meter: they differ only in the start-up blocks and
// in how the blocks are gated, so the blocks of complete windows, the maxima
// and the loudness range are the same to the bit, whatever the rate (tenths
// of odd rates included) and channel count.
TEST(StandardsLoudness, ModesShareEverythingButStartUpBlocksAndGating) {
  struct Case {
    int sampleRate;
    int channels;
  };
  for (const Case c :
       {Case{44100, 2}, Case{48000, 1}, Case{11025, 2}, Case{22055, 5}, Case{96000, 6}}) {
    SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.channels << " channels");
    const auto samples = loudness_test::variedProgramme(c.sampleRate, c.channels, 7.3, 5);
    const auto standards = measure(samples, c.sampleRate, c.channels, 1000);
    const auto quantised = measure(samples, c.sampleRate, c.channels, 2048,
                                   tonalyx::LoudnessMeter::Mode::quantisedFromStart);

    const auto& all = quantised.gatingBlockPowers();
    ASSERT_EQ(all.size(), standards.gatingBlockPowers().size() + 3);
    EXPECT_EQ(std::vector<double>(all.begin() + 3, all.end()), standards.gatingBlockPowers());
    EXPECT_EQ(quantised.maxMomentaryLoudness(), standards.maxMomentaryLoudness());
    EXPECT_EQ(quantised.maxShortTermLoudness(), standards.maxShortTermLoudness());
    EXPECT_EQ(quantised.loudnessRange(), standards.loudnessRange());
    // Gated differently, but on one programme the two stay close.
    ASSERT_TRUE(standards.integratedLoudness());
    ASSERT_TRUE(quantised.integratedLoudness());
    EXPECT_NEAR(*quantised.integratedLoudness(), *standards.integratedLoudness(), 0.5);
  }
}

// Only complete 400 ms blocks are gated, on their exact powers: a short
// steady tone reads its own level, however short.
TEST(StandardsLoudness, IntegratedLoudnessOfShortTonesIsTheirLevel) {
  for (const double seconds : {0.5, 1.0, 20.0}) {
    SCOPED_TRACE(testing::Message() << seconds << " s");
    const auto samples = loudness_test::toneSegments(48000, 2, {{-23.0, seconds}});
    const auto statistics = measure(samples, 48000, 2);
    const auto reference = measure_test::measureWithEbur128(samples, 48000, 2);
    ASSERT_TRUE(statistics.integratedLoudness());
    EXPECT_NEAR(*statistics.integratedLoudness(), -23.0, 0.02);
    EXPECT_NEAR(*statistics.integratedLoudness(), reference.integrated, 0.02);
  }
  const auto tooShort = loudness_test::toneSegments(48000, 2, {{-23.0, 0.39}});
  EXPECT_FALSE(measure(tooShort, 48000, 2).integratedLoudness());
}

TEST(StandardsLoudness, ShortAndSilentStreamsHaveNoMaxima) {
  const auto shortTone = loudness_test::toneSegments(48000, 2, {{-20.0, 2.0}});
  const auto shortStatistics = measure(shortTone, 48000, 2);
  EXPECT_TRUE(shortStatistics.maxMomentaryLoudness());
  EXPECT_FALSE(shortStatistics.maxShortTermLoudness());
  EXPECT_EQ(shortStatistics.loudnessRange(), 0.0);
  // One gating block per 100 ms from 400 ms on.
  EXPECT_EQ(shortStatistics.gatingBlockPowers().size(), 17u);

  const std::vector<float> silence(48000 * 2 * 5, 0.0f);
  const auto silent = measure(silence, 48000, 2);
  EXPECT_FALSE(silent.maxMomentaryLoudness());
  EXPECT_FALSE(silent.maxShortTermLoudness());
  EXPECT_EQ(silent.loudnessRange(), 0.0);
  EXPECT_FALSE(silent.integratedLoudness());
}

TEST(StandardsLoudness, RefusesRatesBelowOneSamplePerStep) {
  tonalyx::LoudnessMeter statistics;
  for (const auto mode : {tonalyx::LoudnessMeter::Mode::standards,
                          tonalyx::LoudnessMeter::Mode::quantisedFromStart}) {
    EXPECT_THROW(statistics.prepare(5.0, 2, mode), std::invalid_argument);
    EXPECT_THROW(statistics.prepare(48000.0, -1, mode), std::invalid_argument);
  }
}

}  // namespace
