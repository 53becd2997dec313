#pragma once

#include <cstddef>

struct AVFrame;

namespace tonalyx {

// Copies `count` frames of a decoded frame, from frame `first` on, into
// `out` as interleaved floats with full scale 1.0, whatever the decoder's
// sample format (planar or packed; 8, 16, 32 or 64-bit integers, float or
// double).
void copyAsFloats(const AVFrame& frame, std::size_t first, std::size_t count, float* out);

}  // namespace tonalyx
