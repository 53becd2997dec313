#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "key/chroma_kernel.h"

namespace tonalyx::keyfinder {

// Number of spectral frames for a decimated signal of `samples` samples:
// one per hop that starts inside the signal, the last ones zero-padded.
std::size_t frameCount(std::size_t samples) noexcept;

// The Blackman window over one frame, built once per process.
const std::vector<double>& frameWindow();

// Mean band values over all frames of the decimated signal: each frame is
// windowed, transformed, reduced to bin magnitudes and passed through the
// kernel. All zero when there are no frames. Throws when a windowed sample
// or a band value is not finite.
Chroma averageChroma(std::span<const double> decimated, const ChromaKernel& kernel);

}  // namespace tonalyx::keyfinder
