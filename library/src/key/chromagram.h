#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "key/chroma_kernel.h"
#include "key/fftw_support.h"

namespace tonalyx::keyfinder {

// Number of spectral frames for a decimated signal of `samples` samples:
// one per hop that starts inside the signal, the last ones zero-padded.
std::size_t frameCount(std::size_t samples) noexcept;

// The Blackman window over one frame, built once per process.
const std::vector<double>& frameWindow();

// Band values of single frames. Owns the transform's buffers, so one
// analyser serves any number of frames, one after another.
class FrameAnalyser {
 public:
  explicit FrameAnalyser(const ChromaKernel& kernel);

  // The band values of the frame that starts with `samples` (at most
  // frameSize; the rest of the frame is zero). Throws when a windowed sample
  // or a band value is not finite.
  void analyse(std::span<const double> samples, Chroma& out);

 private:
  const ChromaKernel& kernel_;
  AlignedArray<double> input_;
  AlignedArray<fftw_complex> spectrum_;
  std::vector<double> magnitudes_;
};

}  // namespace tonalyx::keyfinder
