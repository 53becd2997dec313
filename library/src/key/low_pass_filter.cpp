#include "key/low_pass_filter.h"

#include <cmath>
#include <cstddef>
#include <numbers>

#include "key/analysis_constants.h"
#include "key/exception.h"
#include "key/fftw_support.h"
#include "key/immutable_cache.h"

namespace tonalyx::keyfinder {

namespace {

// Corner of the pass band and the frequency that the decimated rate must
// leave room for, both relative to the top band.
constexpr double kCornerStretch = 1.012;
constexpr double kDecimationStretch = 1.10;

}  // namespace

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

const LowPassFilter& lowPassFilterFor(unsigned frameRate,
                                      std::optional<LowPassFilter>& privateCopy) {
  // Few distinct input rates occur in practice; the bound only stops a
  // stream of odd rates from growing the table without end.
  static ImmutableCache<unsigned, LowPassFilter> cache(32);
  return cache.get(frameRate, privateCopy, [frameRate] { return LowPassFilter(frameRate); });
}

}  // namespace tonalyx::keyfinder
