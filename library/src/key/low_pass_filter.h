#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace tonalyx::keyfinder {

// How many input samples make one analysed sample at `frameRate`: the
// largest factor that keeps the top band well below the new Nyquist
// frequency. 0 means the rate is too low to analyse (4347 Hz and below).
unsigned decimationFactor(unsigned frameRate);

// The linear-phase FIR low-pass filter that precedes decimation, designed by
// frequency sampling for one input rate. Immutable once built.
class LowPassFilter {
 public:
  static constexpr unsigned kOrder = 160;
  static constexpr unsigned kTapCount = kOrder + 1;
  static constexpr unsigned kDelay = kOrder / 2;
  static constexpr unsigned kDesignSize = 2048;

  explicit LowPassFilter(unsigned frameRate);

  // The highest bin of the design grid that lies in the pass band.
  static unsigned lastPassedBin(unsigned frameRate);

  // Windowed taps before normalisation, and their sum, by which every input
  // sample is divided so that the filter passes DC at unity.
  const std::array<double, kTapCount>& taps() const noexcept { return taps_; }
  double gain() const noexcept { return gain_; }

 private:
  std::array<double, kTapCount> taps_{};
  double gain_ = 0.0;
};

// The shared filter for `frameRate`, built on first use (see ImmutableCache).
const LowPassFilter& lowPassFilterFor(unsigned frameRate,
                                      std::optional<LowPassFilter>& privateCopy);

}  // namespace tonalyx::keyfinder
