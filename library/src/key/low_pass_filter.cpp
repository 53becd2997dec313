#include "key/low_pass_filter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "key/analysis_constants.h"
#include "key/exception.h"
#include "key/fftw_support.h"
#include "key/immutable_cache.h"
#include "key/strided_convolution.h"

namespace tonalyx::keyfinder {

namespace {

// Corner of the pass band and the frequency that the decimated rate must
// leave room for, both relative to the top band.
constexpr double kCornerStretch = 1.012;
constexpr double kDecimationStretch = 1.10;

// Outputs computed per pass over a scratch copy of the input.
constexpr std::size_t kOutputsPerBlock = 1024;

}  // namespace

void LowPassFilter::convolveDecimated(const double* x, std::size_t count, std::size_t stride,
                                      double* out) const noexcept {
  convolveStrided(taps_, x, count, stride, out);
}

unsigned decimationFactor(unsigned frameRate) {
  const double limit = highestFrequency() * kDecimationStretch;
  return static_cast<unsigned>(std::floor(static_cast<double>(frameRate / 2) / limit));
}

unsigned LowPassFilter::lastPassedBin(unsigned frameRate) {
  const double cutoff = highestFrequency() * kCornerStretch / frameRate;
  unsigned last = 0;
  for (unsigned bin = 0; bin <= kDesignSize / 2; ++bin) {
    if (bin / static_cast<double>(kDesignSize) <= cutoff) {
      last = bin;
    }
  }
  return last;
}

LowPassFilter::LowPassFilter(unsigned frameRate) {
  if (frameRate == 0) {
    throw Exception("frame rate must be positive");
  }
  // Ideal zero-phase response on the design grid, brought to the time domain
  // by an inverse real transform.
  const unsigned lastBin = lastPassedBin(frameRate);
  AlignedArray<fftw_complex> spectrum = allocateComplexes(kDesignSize / 2 + 1);
  AlignedArray<double> impulse = allocateReals(kDesignSize);
  for (unsigned bin = 0; bin <= kDesignSize / 2; ++bin) {
    spectrum[bin][0] = bin <= lastBin ? 1.0 : 0.0;
    spectrum[bin][1] = 0.0;
  }
  {
    const FftwPlan plan = [&] {
      const std::lock_guard lock(fftwPlannerMutex());
      return FftwPlan(fftw_plan_dft_c2r_1d(static_cast<int>(kDesignSize), spectrum.get(),
                                           impulse.get(), FFTW_ESTIMATE));
    }();
    fftw_execute(plan.get());
  }

  // The periodic response centred on index 0, under a Hamming window.
  for (unsigned i = 0; i < kTapCount; ++i) {
    const double sample = impulse[(kDesignSize - kDelay + i) % kDesignSize] / kDesignSize;
    const double window = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / kOrder);
    taps_[i] = sample * window;
    gain_ += taps_[i];
  }
}

std::vector<double> LowPassFilter::filterAndDecimate(std::span<const double> input,
                                                     unsigned factor) const {
  if (factor == 0) {
    throw Exception("decimation factor must be positive");
  }
  const std::size_t outputs = input.size() / factor;
  const std::size_t kept = outputs * factor;
  std::vector<double> result(outputs);
  // Sized from the outputs that exist: with a large factor, a full block's
  // span could be far larger than the whole input.
  const std::size_t blockOutputs = std::min(kOutputsPerBlock, outputs);
  std::vector<double> scratch(blockOutputs == 0 ? 0 : (blockOutputs - 1) * factor + kTapCount);

  for (std::size_t first = 0; first < outputs; first += kOutputsPerBlock) {
    const std::size_t count = std::min(kOutputsPerBlock, outputs - first);
    // Scaled input from `delay` samples before the first output onwards,
    // zero outside the kept samples.
    const std::ptrdiff_t origin =
        static_cast<std::ptrdiff_t>(first * factor) - static_cast<std::ptrdiff_t>(kDelay);
    const std::size_t needed = (count - 1) * factor + kTapCount;
    for (std::size_t i = 0; i < needed; ++i) {
      const std::ptrdiff_t at = origin + static_cast<std::ptrdiff_t>(i);
      scratch[i] = at >= 0 && static_cast<std::size_t>(at) < kept
                       ? input[static_cast<std::size_t>(at)] / gain_
                       : 0.0;
    }
    convolveDecimated(scratch.data(), count, factor, result.data() + first);
  }

  for (const double value : result) {
    if (!std::isfinite(value)) {
      throw Exception("filtered sample is not finite");
    }
  }
  return result;
}

const LowPassFilter& lowPassFilterFor(unsigned frameRate,
                                      std::optional<LowPassFilter>& privateCopy) {
  // Few distinct input rates occur in practice; the bound only stops a
  // stream of odd rates from growing the table without end.
  static ImmutableCache<unsigned, LowPassFilter> cache(32);
  return cache.get(frameRate, privateCopy, [frameRate] { return LowPassFilter(frameRate); });
}

}  // namespace tonalyx::keyfinder
