#pragma once

#include <cstddef>

namespace tonalyx {

// The largest absolute value of `count` floats, 0 for none; NaNs are passed
// over. Written so that the compiler runs it on vector registers: the peak
// scan touches every decoded sample.
float largestMagnitude(const float* values, std::size_t count) noexcept;

// The largest magnitude of each chunk of kMagnitudeChunk values (the last
// chunk may be shorter): peaks[c] for values c·kMagnitudeChunk onwards.
constexpr std::size_t kMagnitudeChunk = 16;
void largestMagnitudesPerChunk(const float* values, std::size_t count, float* peaks) noexcept;

}  // namespace tonalyx
