/*
 * Pins down which part of a mono signal is kept around its sound, and how stereo is averaged to
 * mono beforehand. The roll lengths are checked per sample rate first; the range cases then use
 * the 8000 Hz lengths to work out their expected start and length. The mixing tests compare floats
 * exactly, so they also fix the precision of the arithmetic.
 */
#include "encode/trim_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "encode/mono_mix.h"

namespace {

using tonalyx::findTrimRange;
using tonalyx::TrimRange;

TEST(TrimRollTest, PreAndPostRollForCommonRates) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t preRoll;
    std::uint64_t postRoll;
  };
  // Pre-roll is 1/100 of the rate and post-roll 7/100, both rounded down: 11025 Hz gives 110.25,
  // so 110, and 771.75, so 771.
  const Case cases[] = {{8000, 80, 560},    {11025, 110, 771},  {16000, 160, 1120},
                        {22050, 220, 1543}, {24000, 240, 1680}, {32000, 320, 2240},
                        {44100, 441, 3087}, {48000, 480, 3360}};
  for (const Case& c : cases) {
    EXPECT_EQ(tonalyx::preRollSamples(c.rate), c.preRoll) << c.rate;
    EXPECT_EQ(tonalyx::postRollSamples(c.rate), c.postRoll) << c.rate;
  }
}

// A mono signal of `length` samples holding `background` everywhere except
// at the given positions.
std::vector<float> signal(std::size_t length, float background,
                          const std::vector<std::pair<std::size_t, float>>& peaks) {
  // Positions must be below `length`, as the writes are unchecked. A position given twice keeps
  // its later value.
  std::vector<float> samples(length, background);
  for (const auto& [index, value] : peaks) {
    samples[index] = value;
  }
  return samples;
}

TEST(TrimRangeTest, KeepsSoundWithItsMarginsAt8000Hz) {
  // Pre-roll 80, post-roll 560 at 8000 Hz.
  const float justBelow = std::nextafter(tonalyx::kOnsetThreshold, 0.0f);
  // NaN compares false with any number, so it can't reach the threshold.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> mono;
    TrimRange expected;
  };
  // The expected pair is start and length. Sound from 100 to 200 starts at 100 - 80 = 20 and ends
  // before 200 + 1 + 560 = 761, giving 741 samples. The start stops at 0 and the end at the
  // signal's length. Pure silence keeps only its last 80 samples, from 900 - 80 = 820, or the
  // whole signal if shorter. Samples are compared with their sign, so -0.9 is silence.
  const Case cases[] = {
      {"first sound at 100, last at 200",
       signal(900, 0.01f, {{100, 0.5f}, {150, 0.9f}, {200, 0.3f}}),
       {20, 741}},
      {"exactly the threshold counts",
       signal(900, justBelow, {{300, tonalyx::kOnsetThreshold}}),
       {220, 641}},
      {"just below the threshold is silence", signal(900, justBelow, {}), {820, 80}},
      {"loud negative samples are silence", signal(900, -0.9f, {}), {820, 80}},
      {"NaN is silence", signal(900, nan, {}), {820, 80}},
      {"sound in the first pre-roll starts at 0",
       signal(900, 0.0f, {{79, 0.5f}, {200, 0.5f}}),
       {0, 761}},
      {"sound right after the first pre-roll", signal(900, 0.0f, {{81, 0.5f}}), {1, 641}},
      {"sound to the last sample has no tail",
       signal(900, 0.0f, {{500, 0.5f}, {899, 0.5f}}),
       {420, 480}},
      {"tail clipped at the end", signal(900, 0.0f, {{500, 0.5f}, {850, 0.5f}}), {420, 480}},
      {"everything is sound", signal(900, 0.5f, {}), {0, 900}},
      {"silence shorter than the pre-roll", signal(50, 0.0f, {}), {0, 50}},
      {"nothing at all", {}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findTrimRange(c.mono, 8000), c.expected) << c.name;
  }
}

TEST(MonoMixTest, AveragesStereoInPlaceInFloat) {
  // Frames: ordinary values, left = -right (silence), and one pair whose sum
  // overflows a float: it stays infinite, as float arithmetic has it.
  const float big = std::numeric_limits<float>::max();
  std::vector<float> samples{0.5f, 0.25f, 0.8f, -0.8f, -0.1f, -0.3f, big, big, 1.0f, 0.0f};
  tonalyx::meanOfStereoInFloatInPlace(samples.data(), 5, 2);
  // The third value repeats the float sum and halving, so its rounding matches under exact
  // comparison. Summing in double would make the fourth value finite.
  const std::vector<float> expected{0.375f, 0.0f, (-0.1f + -0.3f) * 0.5f,
                                    std::numeric_limits<float>::infinity(), 0.5f};
  // Five frames leave five means at the front; the other five floats are leftovers and aren't
  // compared.
  EXPECT_EQ(std::vector<float>(samples.begin(), samples.begin() + 5), expected);
}

TEST(MonoMixTest, LeavesMonoAlone) {
  std::vector<float> samples{0.5f, -0.25f, 0.125f};
  // Copied before the call, which works on the samples in place.
  const auto original = samples;
  tonalyx::meanOfStereoInFloatInPlace(samples.data(), 3, 1);
  EXPECT_EQ(samples, original);
}

}  // namespace
