#pragma once

#include <fftw3.h>

#include <cstddef>
#include <span>

#include "key/fftw_support.h"

namespace tonalyx::tempo {

// The power spectrum of Hann-windowed frames of kFrameSize samples. The
// transform is planned once per process (under the library's planner lock)
// and shared; each instance owns its buffers.
class SpectrumFrames {
 public:
  static constexpr std::size_t kFrameSize = 1024;
  static constexpr std::size_t kBins = kFrameSize / 2 + 1;

  SpectrumFrames();

  // `frame` holds kFrameSize samples in time order; `power` receives kBins
  // values.
  void power(std::span<const float> frame, std::span<float> power);

 private:
  keyfinder::AlignedArray<double> input_;
  keyfinder::AlignedArray<fftw_complex> output_;
  float window_[kFrameSize];
};

}  // namespace tonalyx::tempo
