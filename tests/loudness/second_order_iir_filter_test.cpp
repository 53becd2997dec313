/*
 * Checks the filter stage by its coefficients and by its output. Coefficients are compared with
 * listed values for two sample rates, and the filtered samples with a plain recursion written out
 * here. The filter works in place on an array of channel pointers and keeps its state per channel
 * between calls, so the tests cut signals into pieces and expect exactly the result of one
 * uninterrupted run. prepare() sets both the rate and the number of channels, and has to come
 * before any filtering.
 */
#include "loudness/second_order_iir_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using tonalyx::SecondOrderIIRFilter;

SecondOrderIIRFilter makeShelf() {
  return {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
          0.73248077421585};
}
SecondOrderIIRFilter makeHighPass() {
  return {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
}

// Holds a function instead of a filter because prepare() changes the coefficients; each test thus
// starts from a newly built one.
struct StageCase {
  const char* name;
  SecondOrderIIRFilter (*make)();
  SecondOrderIIRFilter::Coefficients at48000;
  SecondOrderIIRFilter::Coefficients at44100;
};

// The 48000 Hz columns repeat the constructor arguments digit for digit, because they are compared
// for exact equality.
const StageCase kStageCases[] = {
    {"shelf",
     makeShelf,
     {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
     {1.5308412301, -2.6509799952, 1.1690790799, -1.6636551133, 0.7125954281}},
    {"highPass",
     makeHighPass,
     {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621},
     {0.9995600645, -1.9991201291, 0.9995600645, -1.9891696736, 0.9891990358}},
};

void expectCoefficientsNear(const SecondOrderIIRFilter::Coefficients& actual,
                            const SecondOrderIIRFilter::Coefficients& expected, double tolerance) {
  EXPECT_NEAR(actual.b0, expected.b0, tolerance);
  EXPECT_NEAR(actual.b1, expected.b1, tolerance);
  EXPECT_NEAR(actual.b2, expected.b2, tolerance);
  EXPECT_NEAR(actual.a1, expected.a1, tolerance);
  EXPECT_NEAR(actual.a2, expected.a2, tolerance);
}

// Exact comparison, for coefficients that must be copied; a derived set may differ in its last
// bits.
void expectCoefficientsIdentical(const SecondOrderIIRFilter::Coefficients& actual,
                                 const SecondOrderIIRFilter::Coefficients& expected) {
  EXPECT_EQ(actual.b0, expected.b0);
  EXPECT_EQ(actual.b1, expected.b1);
  EXPECT_EQ(actual.b2, expected.b2);
  EXPECT_EQ(actual.a1, expected.a1);
  EXPECT_EQ(actual.a2, expected.a2);
}

TEST(SecondOrderIIRFilter, CoefficientsAt44100MatchTheWorkedValues) {
  for (const StageCase& stage : kStageCases) {
    SCOPED_TRACE(stage.name);
    SecondOrderIIRFilter filter = stage.make();
    filter.prepare(44100.0, 2);
    // The listed values have ten decimals, so 5e-11 is half a unit in their last place.
    expectCoefficientsNear(filter.coefficients(), stage.at44100, 5e-11);
  }
}

TEST(SecondOrderIIRFilter, UsesTheConstructorsCoefficientsExactlyAt48000Only) {
  for (const StageCase& stage : kStageCases) {
    SCOPED_TRACE(stage.name);
    SecondOrderIIRFilter filter = stage.make();
    // The constructor's values are already in place before any prepare().
    expectCoefficientsIdentical(filter.coefficients(), stage.at48000);

    // Going through 44100 first replaces the coefficients, so the next call has to bring the
    // originals back and cannot pass by leaving them alone.
    filter.prepare(44100.0, 1);
    filter.prepare(48000.0, 1);
    expectCoefficientsIdentical(filter.coefficients(), stage.at48000);

    // A hair away from 48000 the prototype is used: the same response to
    // many digits, but derived, not copied.
    filter.prepare(std::nextafter(48000.0, 0.0), 1);
    expectCoefficientsNear(filter.coefficients(), stage.at48000, 1e-9);
  }
}

TEST(SecondOrderIIRFilter, DerivedHighPassIsSymmetric) {
  SecondOrderIIRFilter filter = makeHighPass();
  for (const double rate : {8000.0, 22050.0, 44100.0, 96000.0}) {
    filter.prepare(rate, 1);
    const auto& c = filter.coefficients();
    EXPECT_EQ(c.b0, c.b2) << rate;
    // With b1 = -2 * b0 and b2 = b0 the three add up to zero, so a constant input gives no output
    // in the steady state. Both relations are expected to hold exactly, without rounding
    // differences.
    EXPECT_EQ(c.b1, -2.0 * c.b0) << rate;
  }
}

// The plain direct form II recursion, one channel, with the output flush.
// Also counts the outputs that fell inside the flush band.
std::vector<float> referenceFilter(const SecondOrderIIRFilter::Coefficients& c,
                                   const std::vector<float>& input, int& flushed) {
  std::vector<float> output(input.size());
  double z1 = 0.0;
  double z2 = 0.0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const double w = static_cast<double>(input[i]) - c.a1 * z1 - c.a2 * z2;
    const double y = c.b0 * w + c.b1 * z1 + c.b2 * z2;
    // z2 must take the old z1 before z1 is overwritten. Both keep full double values, even when
    // the output is flushed.
    z2 = z1;
    z1 = w;
    if (y > 1e-8 || y < -1e-8) {
      output[i] = static_cast<float>(y);
    } else {
      output[i] = 0.0f;
      // An output of exactly zero is not counted, since the flush changes nothing there.
      flushed += y != 0.0 ? 1 : 0;
    }
  }
  return output;
}

TEST(SecondOrderIIRFilter, MatchesThePlainRecursionInBlocksOfAnySize) {
  // A burst of noise, then a long quiet tail whose decaying response
  // passes through the flush band and must not disturb what follows.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> left(6000, 0.0f);
  std::vector<float> right(6000, 0.0f);
  for (std::size_t i = 0; i < 500; ++i) {
    left[i] = noise(random);
    right[i] = noise(random);
  }
  // These samples reach at most 5e-8, close to the 1e-8 flush limit, and arrive after 3500 silent
  // ones. The right channel stays silent here, so the two channels carry different signals.
  for (std::size_t i = 4000; i < 4100; ++i) {
    left[i] = 1e-7f * noise(random);
  }

  for (const double rate : {48000.0, 44100.0}) {
    for (const StageCase& stage : kStageCases) {
      SCOPED_TRACE(stage.name);
      SecondOrderIIRFilter filter = stage.make();
      filter.prepare(rate, 2);
      int flushed = 0;
      // The count runs on over both channels, so the check below needs only one of them to reach
      // the flush band.
      const std::vector<float> expectedLeft = referenceFilter(filter.coefficients(), left, flushed);
      const std::vector<float> expectedRight =
          referenceFilter(filter.coefficients(), right, flushed);
      EXPECT_GT(flushed, 0) << "the signal should reach the flush band";

      // Filtering overwrites its input, so each case works on copies and leaves left and right
      // intact for the next.
      std::vector<float> l = left;
      std::vector<float> r = right;
      std::size_t done = 0;
      std::uint32_t size = 0;
      while (done < l.size()) {
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(size, l.size() - done));
        // The pointers move on with done, while the filter's own state links each piece to the one
        // before.
        float* channels[] = {l.data() + done, r.data() + done};
        filter.filterBlock(channels, 2, count);
        done += count;
        // The sizes run 0, 3, 24, 171, 1200, 903 and so on. The + 3 gets the sequence away from
        // zero; without it the loop would never advance.
        size = (size * 7 + 3) % 1500;  // 0, 3, 24, ... including empty calls
      }
      EXPECT_EQ(l, expectedLeft);
      EXPECT_EQ(r, expectedRight);
    }
  }
}

TEST(SecondOrderIIRFilter, FiltersOnlyPreparedAndGivenChannels) {
  const std::vector<float> signal = {1.0f, 0.5f, -0.25f, 0.0f, 0.75f, -1.0f, 0.0f, 0.0f};
  SecondOrderIIRFilter fresh = makeShelf();
  fresh.prepare(48000.0, 1);
  // One channel filtered in a single call of eight samples is the yardstick for both channels
  // below.
  std::vector<float> expected = signal;
  float* freshChannel[] = {expected.data()};
  fresh.filterBlock(freshChannel, 1, 8);

  SecondOrderIIRFilter unprepared = makeShelf();
  std::vector<float> untouched = signal;
  float* one[] = {untouched.data()};
  // Without prepare() there are no channels to filter, so the samples must come back unchanged.
  unprepared.filterBlock(one, 1, 8);
  EXPECT_EQ(untouched, signal);

  // Prepared for two channels: a third given channel stays as it is, and
  // a call of zero samples changes nothing.
  SecondOrderIIRFilter filter = makeShelf();
  filter.prepare(48000.0, 2);
  std::vector<float> a = signal, b = signal, c = signal;
  float* three[] = {a.data(), b.data(), c.data()};
  filter.filterBlock(three, 3, 0);
  EXPECT_EQ(a, signal);
  // Filters the first half of a and b, leaving both channels with the state after sample 3.
  filter.filterBlock(three, 3, 4);
  EXPECT_EQ(c, signal);

  // Only channel 0 given: channel 1 keeps its state, so its second half,
  // filtered later, continues exactly from its first half.
  float* firstOnly[] = {a.data() + 4};
  // Finishes a, whose result no later call touches.
  filter.filterBlock(firstOnly, 1, 4);
  std::vector<float> scrap(4, 0.0f);
  // Channels are matched by position, so reaching channel 1 needs something in slot 0. The scrap
  // buffer fills it, and its output is ignored.
  float* both[] = {scrap.data(), b.data() + 4};
  filter.filterBlock(both, 2, 4);
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);
}

// The second prepare() repeats the same rate and channel count, so it must clear the state even
// when no setting changes. Leftover state from the first run would alter the very first output
// sample.
TEST(SecondOrderIIRFilter, PrepareStartsEveryChannelFromSilence) {
  SecondOrderIIRFilter filter = makeHighPass();
  filter.prepare(44100.0, 1);
  std::vector<float> first = {0.9f, -0.3f, 0.2f, 0.4f};
  float* channels[] = {first.data()};
  filter.filterBlock(channels, 1, 4);

  filter.prepare(44100.0, 1);
  std::vector<float> again = {0.9f, -0.3f, 0.2f, 0.4f};
  // The pointer array is reused and now points at the new buffer, leaving first as the result to
  // compare with.
  channels[0] = again.data();
  filter.filterBlock(channels, 1, 4);
  EXPECT_EQ(again, first);
}

}  // namespace
