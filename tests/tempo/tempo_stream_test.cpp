/*
 * Tests the tempo estimator directly, without the public interface around it. Nearly all tests
 * render or assemble a signal, run it through measure, which feeds a new TempoStream and calls
 * finish once after the last block, and compare the estimate with the known beat. Two
 * parameterized suites cover steady beats and the folding of beats into a BPM range. The others
 * cover tempo changes, silence, short or beatless audio, other sample rates, stereo and broken
 * samples. Tempos are accepted within two percent, which is tight enough to reject a half or
 * double reading.
 */
#include "tempo/tempo_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "rhythm_synth.h"

namespace {

using tonalyx::tempo::BpmRange;
using tonalyx::tempo::TempoEstimate;
using tonalyx::tempo::TempoStream;

constexpr int kRate = 44100;

// Fed in blocks of the analysis engine's size, as the engine does.
TempoEstimate measure(const std::vector<float>& mono, const BpmRange& range = {},
                      int rate = kRate) {
  TempoStream stream(static_cast<std::uint32_t>(rate), range);
  constexpr std::size_t kBlock = 2048;
  for (std::size_t at = 0; at < mono.size(); at += kBlock) {
    // The last block is usually shorter: 30 s are 1323000 samples, or 645 full blocks and one of
    // 2040. Without the minimum the stream would read past the end of the vector. Empty audio
    // skips the loop and goes straight to finish.
    stream.addInterleaved(mono.data() + at, 1, std::min(kBlock, mono.size() - at));
  }
  return stream.finish();
}

// `expected` is the divisor and must be positive. For 128 BPM the limit of 0.02 used below allows
// 2.56 BPM either way.
double relativeError(double measured, double expected) {
  return std::abs(measured - expected) / expected;
}

struct BeatCase {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
  // and underscores.
  std::string name;
  double bpm;
  double swing;
  bool clicks;
  // GoogleTest prints parameters through this operator; without it a failure would show the raw
  // bytes of the struct.
  friend std::ostream& operator<<(std::ostream& out, const BeatCase& c) { return out << c.name; }
};

class KnownBeat : public testing::TestWithParam<BeatCase> {};

TEST_P(KnownBeat, IsMeasuredWithinTwoPercentAndConfidently) {
  const BeatCase& c = GetParam();
  const std::vector<float> audio =
      c.clicks ? rhythm_synth::clickTrack(c.bpm, 30.0, kRate)
               : rhythm_synth::drums({.bpm = c.bpm, .swing = c.swing}, 30.0, kRate);
  const TempoEstimate estimate = measure(audio);
  EXPECT_LT(relativeError(estimate.bpm, c.bpm), 0.02) << estimate.bpm;
  EXPECT_GT(estimate.confidence, 0.4);
  EXPECT_LE(estimate.confidence, 1.0);
}

// The swung cases make the eighth notes uneven: at 96 BPM a beat lasts 0.625 s and the off-beat
// hat comes 0.4125 s into it instead of halfway.
INSTANTIATE_TEST_SUITE_P(
    ClicksAndDrums, KnownBeat,
    testing::Values(
        BeatCase{"clicks_60", 60.0, 0.5, true}, BeatCase{"clicks_97", 97.0, 0.5, true},
        BeatCase{"clicks_128", 128.0, 0.5, true}, BeatCase{"clicks_180", 180.0, 0.5, true},
        BeatCase{"drums_72", 72.0, 0.5, false}, BeatCase{"drums_100", 100.0, 0.5, false},
        BeatCase{"drums_125", 125.0, 0.5, false}, BeatCase{"drums_140", 140.0, 0.5, false},
        BeatCase{"drums_174", 174.0, 0.5, false}, BeatCase{"swung_drums_96", 96.0, 0.66, false},
        BeatCase{"swung_drums_132", 132.0, 0.62, false}),
    [](const testing::TestParamInfo<BeatCase>& info) { return info.param.name; });

TEST(TempoStream, ATempoStepReportsTheTempoThatPrevails) {
  // 10 s at 100 BPM are followed by 25 s at 130. An average weighted by time would be about 121
  // and fail, so the estimate has to settle on the longer section.
  const TempoEstimate estimate = measure(rhythm_synth::tempoStep(100.0, 10.0, 130.0, 25.0, kRate));
  EXPECT_LT(relativeError(estimate.bpm, 130.0), 0.02) << estimate.bpm;
}

TEST(TempoStream, SilenceAndShortAudioHaveNoTempo) {
  // Zero seconds gives an empty vector, so finish is also tried on a stream that was never fed.
  for (const double seconds : {60.0, 0.0}) {
    const TempoEstimate silent =
        measure(std::vector<float>(static_cast<std::size_t>(seconds * kRate)));
    EXPECT_EQ(silent.bpm, 0.0);
    EXPECT_EQ(silent.confidence, 0.0);
  }
  // Six clean clicks in 3 s are still too little audio. The result must be exactly zero, not a
  // guess with low confidence.
  const TempoEstimate brief = measure(rhythm_synth::clickTrack(120.0, 3.0, kRate));
  EXPECT_EQ(brief.bpm, 0.0);
  EXPECT_EQ(brief.confidence, 0.0);
}

TEST(TempoStream, ABeatlessDroneHasLowConfidence) {
  const TempoEstimate drone = measure(rhythm_synth::drone(40.0, kRate));
  // The drone's BPM is left unchecked; what matters is that its confidence is low and clearly
  // below that of real drums of the same length.
  EXPECT_LT(drone.confidence, 0.2);
  EXPECT_GE(drone.confidence, 0.0);
  const TempoEstimate drums = measure(rhythm_synth::drums({.bpm = 110.0}, 40.0, kRate));
  EXPECT_GT(drums.confidence, drone.confidence + 0.3);
}

TEST(TempoStream, SilenceAroundTheMusicDoesNotMoveTheTempo) {
  std::vector<float> audio(static_cast<std::size_t>(20.0 * kRate));
  const std::vector<float> drums = rhythm_synth::drums({.bpm = 118.0}, 20.0, kRate);
  audio.insert(audio.end(), drums.begin(), drums.end());
  // Growing the vector appends zeros, so the drums now have 20 s of silence on either side.
  audio.resize(audio.size() + static_cast<std::size_t>(20.0 * kRate));
  EXPECT_LT(relativeError(measure(audio).bpm, 118.0), 0.02);
}

// Beats outside the range come back halved, doubled or tripled into it.
struct FoldCase {
  std::string name;
  double clicks;
  // Empty braces in the table below stand for BpmRange's default limits.
  BpmRange range;
  double expected;
  friend std::ostream& operator<<(std::ostream& out, const FoldCase& c) { return out << c.name; }
};

class Folding : public testing::TestWithParam<FoldCase> {};

TEST_P(Folding, BringsTheBeatIntoTheRange) {
  const FoldCase& c = GetParam();
  const TempoEstimate estimate = measure(rhythm_synth::clickTrack(c.clicks, 30.0, kRate), c.range);
  EXPECT_LT(relativeError(estimate.bpm, c.expected), 0.02) << estimate.bpm;
  EXPECT_GE(estimate.bpm, c.range.min);
  EXPECT_LE(estimate.bpm, c.range.max);
}

// Where several multiples fit, the nearest is expected: 330 becomes 165 although a third, 110,
// also lies in the default range, and 45 becomes 90, not 135. A beat already inside its range
// stays, so 240 is kept in 60..300 even though 120 would fit too.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Folding,
    testing::Values(FoldCase{"fast_240_halved", 240.0, {}, 120.0},
                    FoldCase{"fast_330_halved", 330.0, {}, 165.0},
                    FoldCase{"slow_45_doubled", 45.0, {}, 90.0},
                    FoldCase{"into_a_slow_range", 140.0, {40.0, 90.0}, 70.0},
                    FoldCase{"into_a_fast_range", 120.0, {130.0, 260.0}, 240.0},
                    FoldCase{"kept_in_a_wide_range", 240.0, {60.0, 300.0}, 240.0}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

TEST(TempoStream, OtherRatesAndChannelsMeasureTheSame) {
  for (const int rate : {8000, 22050, 48000, 96000}) {
    const std::vector<float> mono = rhythm_synth::drums({.bpm = 123.0}, 20.0, rate);
    std::vector<float> stereo(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
      stereo[2 * i] = mono[i];
      // The right channel is half as loud, so the channels differ in level but share the beat.
      stereo[2 * i + 1] = 0.5f * mono[i];
    }
    TempoStream stream(static_cast<std::uint32_t>(rate), {});
    // The count is in frames, not in single samples, hence mono.size() for a buffer twice as long.
    // The whole signal goes in with one call, so the result must not depend on blocks of 2048.
    stream.addInterleaved(stereo.data(), 2, mono.size());
    EXPECT_LT(relativeError(stream.finish().bpm, 123.0), 0.02) << rate;
  }
}

TEST(TempoStream, NonFiniteSamplesCountAsSilence) {
  std::vector<float> audio = rhythm_synth::drums({.bpm = 105.0}, 20.0, kRate);
  // Puts 89 NaNs into the 20 s, about 0.23 s apart. A single one that reached a running sum or a
  // filter's memory would stay there and turn the estimate into NaN, which fails both checks
  // below.
  for (std::size_t i = 0; i < audio.size(); i += 9973) {
    audio[i] = std::numeric_limits<float>::quiet_NaN();
  }
  audio[5] = std::numeric_limits<float>::infinity();
  const TempoEstimate estimate = measure(audio);
  EXPECT_LT(relativeError(estimate.bpm, 105.0), 0.02);
  EXPECT_TRUE(std::isfinite(estimate.confidence));
}

}  // namespace
