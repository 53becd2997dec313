#include "encode/mono_mix.h"

namespace tonalyx {

void meanOfStereoInFloatInPlace(float* samples, std::uint64_t frames,
                                std::uint32_t channels) noexcept {
  if (channels != 2) {
    return;
  }
  // Increasing order is what makes the in-place mix safe: sample i is written
  // only after samples 2i and 2i+1 (both at or past i) have been read.
  for (std::uint64_t i = 0; i < frames; ++i) {
    const float left = samples[2 * i];
    const float right = samples[2 * i + 1];
    samples[i] = (left + right) * 0.5f;
  }
}

}  // namespace tonalyx
