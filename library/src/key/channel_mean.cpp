/*
 * Averages the channels of interleaved float frames into doubles, either for each frame or for
 * every step-th frame with a further division. The two functions at the end pick a loop by channel
 * count: one for mono, one for stereo and a general one for the rest. Sum and mean are made in
 * float and only then widened, so the mono and stereo loops give the same values as the general
 * one would. No loop stops early: the output is filled even when the result is false, which says
 * that some mean was NaN or infinite.
 */
#include "key/channel_mean.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/vector_clones.h"

namespace tonalyx::keyfinder {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// Each mean is checked as it is made, without a branch per frame: a NaN
// compares false, an infinity is above the largest double.
TONALYX_WIDE_VECTOR_CLONES
bool meanOfPairs(const float* samples, std::size_t frames, double* mono) noexcept {
  // Starts at 1 and is only ever ANDed, so one bad frame keeps it at 0 to the end; with no frames
  // the result is true.
  unsigned finite = 1;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Dividing by 2 is exactly multiplying by 0.5, which is cheaper.
    const float sum = 0.0f + samples[2 * frame] + samples[2 * frame + 1];
    // The sum can overflow although the samples are finite: two samples of 3e38 add up to infinity
    // in float, and the frame is reported as not finite.
    const auto mean = static_cast<double>(sum * 0.5f);
    mono[frame] = mean;
    finite &= static_cast<unsigned>(std::fabs(mean) <= kLargest);
  }
  return finite != 0;
}

TONALYX_WIDE_VECTOR_CLONES
bool widenSingles(const float* samples, std::size_t frames, double* mono) noexcept {
  unsigned finite = 1;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Adding to 0 as the sum does turns -0 into +0.
    const auto mean = static_cast<double>(0.0f + samples[frame]);
    mono[frame] = mean;
    finite &= static_cast<unsigned>(std::fabs(mean) <= kLargest);
  }
  return finite != 0;
}

// With 0 channels each mean is 0 / 0, a NaN, so the result is false as soon as there is a frame.
bool meanOfFrames(const float* samples, unsigned channels, std::size_t frames,
                  double* mono) noexcept {
  const float divisor = static_cast<float>(channels);
  unsigned finite = 1;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float* first = samples + frame * channels;
    float sum = 0.0f;
    for (unsigned channel = 0; channel < channels; ++channel) {
      sum += first[channel];
    }
    const auto mean = static_cast<double>(sum / divisor);
    mono[frame] = mean;
    finite &= static_cast<unsigned>(std::fabs(mean) <= kLargest);
  }
  return finite != 0;
}

// The strided, scaled versions of the three above. The division bounds
// these loops; the frames' scattered loads are made in whole vectors so
// that they fit beside it.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector) && __has_builtin(__builtin_convertvector)
#define TONALYX_STRIDED_VECTORS 1
#endif
#endif

#ifdef TONALYX_STRIDED_VECTORS
using Double8 = double __attribute__((vector_size(64)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));
// Eight doubles fill a Double8, eight floats a Float8 and eight stereo pairs a Float16.
constexpr std::size_t kStridedLanes = 8;

// Divides eight means by the divisor into `scaled`. x - x is +0 for a finite
// x and NaN otherwise, and NaN stays in a sum: `probe` collects whether every
// mean so far was finite, read once by allFinite.
TONALYX_ALWAYS_INLINE void storeScaled(const Double8& mean, double divisor, double* scaled,
                                       Double8& probe) noexcept {
  probe += mean - mean;
  // The probe has taken the mean, not this quotient, so an infinity made by the division itself
  // goes unreported, just as in the scalar loops.
  const Double8 quotient = mean / divisor;
  std::memcpy(scaled, &quotient, sizeof quotient);
}

// Relies on strict NaN arithmetic: under finite-math options a compiler may fold x - x to 0, and
// the check would pass for anything.
TONALYX_ALWAYS_INLINE unsigned allFinite(const Double8& probe) noexcept {
  unsigned finite = 1;
  for (std::size_t lane = 0; lane < kStridedLanes; ++lane) {
    finite &= static_cast<unsigned>(probe[lane] == 0.0);
  }
  return finite;
}
#endif

// Output m comes from frame m * step: with step 3, output 2 reads samples 12 and 13. Samples 1 and
// 3 with divisor 4 give a mean of 2 and store 0.5.
TONALYX_WIDE_VECTOR_CLONES
bool scaledMeansOfPairs(const float* samples, std::size_t count, std::size_t step, double divisor,
                        double* scaled) noexcept {
  unsigned finite = 1;
  std::size_t m = 0;
#ifdef TONALYX_STRIDED_VECTORS
  Double8 probe{};
  // Whole groups of eight only; m carries on into the scalar loop. A count of 19 takes 0 to 15
  // here and 16 to 18 there.
  for (; m + kStridedLanes <= count; m += kStridedLanes) {
    // Frame m + lane in one 64-bit load of its two channels.
    std::uint64_t pairs[kStridedLanes];
    for (std::size_t lane = 0; lane < kStridedLanes; ++lane) {
      std::memcpy(&pairs[lane], samples + 2 * step * (m + lane), sizeof pairs[lane]);
    }
    Float16 frames;
    std::memcpy(&frames, pairs, sizeof frames);
    const Float8 left = __builtin_shufflevector(frames, frames, 0, 2, 4, 6, 8, 10, 12, 14);
    const Float8 right = __builtin_shufflevector(frames, frames, 1, 3, 5, 7, 9, 11, 13, 15);
    // Same order of additions as the scalar loop, zero first, so a pair of -0 gives +0 in both.
    const Float8 sum = (Float8{} + left) + right;
    storeScaled(__builtin_convertvector(sum * 0.5f, Double8), divisor, scaled + m, probe);
  }
  // Below eight outputs the probe is still zero and this gives 1.
  finite = allFinite(probe);
#endif
  for (; m < count; ++m) {
    const float* frame = samples + 2 * step * m;
    const float sum = 0.0f + frame[0] + frame[1];
    const auto mean = static_cast<double>(sum * 0.5f);
    scaled[m] = mean / divisor;
    finite &= static_cast<unsigned>(std::fabs(mean) <= kLargest);
  }
  return finite != 0;
}

TONALYX_WIDE_VECTOR_CLONES
bool scaledSingles(const float* samples, std::size_t count, std::size_t step, double divisor,
                   double* scaled) noexcept {
  unsigned finite = 1;
  std::size_t m = 0;
#ifdef TONALYX_STRIDED_VECTORS
  Double8 probe{};
  for (; m + kStridedLanes <= count; m += kStridedLanes) {
    Float8 frames;
    for (std::size_t lane = 0; lane < kStridedLanes; ++lane) {
      frames[lane] = samples[step * (m + lane)];
    }
    // Adding to zero matches the scalar loop, so a value does not depend on which loop its index
    // falls in.
    storeScaled(__builtin_convertvector(Float8{} + frames, Double8), divisor, scaled + m, probe);
  }
  finite = allFinite(probe);
#endif
  for (; m < count; ++m) {
    const auto mean = static_cast<double>(0.0f + samples[step * m]);
    scaled[m] = mean / divisor;
    finite &= static_cast<unsigned>(std::fabs(mean) <= kLargest);
  }
  return finite != 0;
}

bool scaledMeansOfFrames(const float* samples, unsigned channels, std::size_t count,
                         std::size_t step, double divisor, double* scaled) noexcept {
  const float channelCount = static_cast<float>(channels);
  unsigned finite = 1;
  for (std::size_t m = 0; m < count; ++m) {
    const float* first = samples + m * step * channels;
    float sum = 0.0f;
    for (unsigned channel = 0; channel < channels; ++channel) {
      sum += first[channel];
    }
    const auto mean = static_cast<double>(sum / channelCount);
    // Kept apart from the float division by the channel count: one combined division would round
    // differently.
    scaled[m] = mean / divisor;
    finite &= static_cast<unsigned>(std::fabs(mean) <= kLargest);
  }
  return finite != 0;
}

}  // namespace

// The samples must reach frame (count - 1) * step: count 3 with step 4 reads frames 0, 4 and 8.
bool scaledMeansOfChannelsInFloat(const float* samples, unsigned channels, std::size_t count,
                                  std::size_t step, double divisor, double* scaled) noexcept {
  switch (channels) {
    case 1:
      return scaledSingles(samples, count, step, divisor, scaled);
    case 2:
      return scaledMeansOfPairs(samples, count, step, divisor, scaled);
    default:
      return scaledMeansOfFrames(samples, channels, count, step, divisor, scaled);
  }
}

// The length of `mono` sets the number of frames, so `samples` must hold that many times
// `channels` floats.
bool meanOfChannelsInFloat(const float* samples, unsigned channels,
                           std::span<double> mono) noexcept {
  switch (channels) {
    case 1:
      return widenSingles(samples, mono.size(), mono.data());
    case 2:
      return meanOfPairs(samples, mono.size(), mono.data());
    default:
      return meanOfFrames(samples, channels, mono.size(), mono.data());
  }
}

}  // namespace tonalyx::keyfinder
