#pragma once

#include <cstddef>

namespace tonalyx {

// The largest absolute value of `count` floats, 0 for none; NaNs are passed
// over. Written so that the compiler runs it on vector registers: the peak
// scan touches every decoded sample.
float largestMagnitude(const float* values, std::size_t count) noexcept;

}  // namespace tonalyx
