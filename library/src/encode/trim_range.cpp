#include "encode/trim_range.h"

#include <algorithm>

namespace tonalyx {

namespace {
bool isSound(float sample) noexcept { return sample >= kOnsetThreshold; }
}  // namespace

std::uint64_t preRollSamples(std::uint32_t sampleRate) noexcept {
  return static_cast<std::uint64_t>(0.01 * sampleRate);
}

std::uint64_t postRollSamples(std::uint32_t sampleRate) noexcept {
  return static_cast<std::uint64_t>(sampleRate * 0.07);
}

TrimRange findTrimRange(std::span<const float> mono, std::uint32_t sampleRate) noexcept {
  const std::uint64_t total = mono.size();

  std::uint64_t firstSound = 0;
  while (firstSound < total && !isSound(mono[firstSound])) {
    ++firstSound;
  }
  const std::uint64_t preRoll = preRollSamples(sampleRate);
  const std::uint64_t start = firstSound >= preRoll ? firstSound - preRoll : 0;

  // Backwards from the last sample, but never before the start: without any
  // sound the range stays empty up to here.
  std::uint64_t end = total;
  while (end > start && !isSound(mono[end - 1])) {
    --end;
  }
  const std::uint64_t tail = std::min(total - end, postRollSamples(sampleRate));
  return {start, (end - start) + tail};
}

}  // namespace tonalyx
