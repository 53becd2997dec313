#pragma once

#include <cstddef>
#include <span>

namespace tonalyx::keyfinder {

// detectKey's mix-down of interleaved float frames into `mono`, one value per
// frame: the frame's channels added in order into a float sum that starts at
// 0, divided by the channel count in float, and widened to double. Returns
// whether every mean is finite; `mono` is filled either way.
bool meanOfChannelsInFloat(const float* samples, unsigned channels,
                           std::span<double> mono) noexcept;

// The same means, for frames 0, step, 2·step, ... (`count` of them), each
// divided by `divisor` as it is made: scaled[m] = mean(frame m·step) / divisor.
// Returns whether every mean (before the division) is finite; `scaled` is
// filled either way.
bool scaledMeansOfChannelsInFloat(const float* samples, unsigned channels, std::size_t count,
                                  std::size_t step, double divisor, double* scaled) noexcept;

}  // namespace tonalyx::keyfinder
