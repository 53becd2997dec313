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

}  // namespace tonalyx::keyfinder
