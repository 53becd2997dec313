#include "key/channel_mean.h"

#include <cmath>
#include <limits>

#include "core/vector_clones.h"

namespace tonalyx::keyfinder {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// Each mean is checked as it is made, without a branch per frame: a NaN
// compares false, an infinity is above the largest double.
TONALYX_WIDE_VECTOR_CLONES
bool meanOfPairs(const float* samples, std::size_t frames, double* mono) noexcept {
  unsigned finite = 1;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Dividing by 2 is exactly multiplying by 0.5, which is cheaper.
    const float sum = 0.0f + samples[2 * frame] + samples[2 * frame + 1];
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

}  // namespace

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
