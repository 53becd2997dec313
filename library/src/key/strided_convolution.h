#pragma once

#include <cstddef>
#include <span>

namespace tonalyx::keyfinder {

// out[o] = sum over k of taps[k] * x[o * stride + k] for o < count, each sum
// started at zero and added in tap order, so that the result does not
// depend on how the work is scheduled. Reads x up to index
// (count - 1) * stride + taps.size() - 1.
void convolveStrided(std::span<const double> taps, const double* x, std::size_t count,
                     std::size_t stride, double* out) noexcept;

}  // namespace tonalyx::keyfinder
