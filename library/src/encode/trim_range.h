#pragma once

#include <cstdint>
#include <span>

namespace tonalyx {

// A mono sample at or above this (signed, so negative peaks never count, and
// NaN never does) is sound.
inline constexpr float kOnsetThreshold = 0.02f;

// Samples kept before the first sound sample: 10 ms, truncated.
std::uint64_t preRollSamples(std::uint32_t sampleRate) noexcept;
// Samples kept after the last sound sample at most: 70 ms, truncated.
std::uint64_t postRollSamples(std::uint32_t sampleRate) noexcept;

// The part of a mono signal worth keeping: `count` samples from `start` on.
struct TrimRange {
  std::uint64_t start = 0;
  std::uint64_t count = 0;

  bool operator==(const TrimRange&) const = default;
};

// From the pre-roll before the first sound sample to the post-roll after the
// last one, both clipped at the ends. Without any sound it is the final
// pre-roll's worth of samples (or everything, for a shorter signal).
TrimRange findTrimRange(std::span<const float> mono, std::uint32_t sampleRate) noexcept;

}  // namespace tonalyx
