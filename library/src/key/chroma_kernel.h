#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "key/analysis_constants.h"

namespace tonalyx::keyfinder {

using Chroma = std::array<double, kBands>;

// The direct spectral kernel for one decimated rate: for each band, a
// Hann-shaped run of weights over the Fourier bins around its centre
// frequency, scaled so that the weights add up to that frequency.
// Immutable once built.
class ChromaKernel {
 public:
  explicit ChromaKernel(unsigned decimatedRate);

  unsigned firstBin(unsigned band) const noexcept { return firstBins_[band]; }
  std::span<const double> weights(unsigned band) const noexcept {
    return std::span(weights_).subspan(offsets_[band], offsets_[band + 1] - offsets_[band]);
  }
  // One past the highest bin that any band reads.
  unsigned binsUsed() const noexcept { return binsUsed_; }

  // Band values of one frame, from its bin magnitudes.
  void apply(const double* magnitudes, Chroma& out) const noexcept;

 private:
  std::array<unsigned, kBands> firstBins_{};
  std::array<std::size_t, kBands + 1> offsets_{};
  std::vector<double> weights_;
  unsigned binsUsed_ = 0;
};

// The shared kernel for `decimatedRate`, built on first use (see ImmutableCache).
const ChromaKernel& chromaKernelFor(unsigned decimatedRate,
                                    std::optional<ChromaKernel>& privateCopy);

}  // namespace tonalyx::keyfinder
