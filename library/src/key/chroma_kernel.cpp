/*
 * Turns the bin magnitudes of a spectral frame into one value per band. The constructor lays the
 * weights of all bands end to end in one array, with a first bin and an offset for each band, and
 * apply() walks these runs as weighted sums. chromaKernelFor() gets kernels through a static cache
 * keyed by the decimated rate.
 */
#include "key/chroma_kernel.h"

#include <cmath>
#include <numbers>

#include "key/exception.h"
#include "key/immutable_cache.h"

namespace tonalyx::keyfinder {

namespace {

// Each band spans this share of the gap between neighbouring semitones.
constexpr double kBandStretch = 0.8;

}  // namespace

ChromaKernel::ChromaKernel(unsigned decimatedRate) {
  const std::array<double, kBands>& frequencies = bandFrequencies();
  if (decimatedRate == 0 || frequencies.back() > decimatedRate / 2.0) {
    throw Exception("analysis frequencies above the Nyquist frequency");
  }
  // Neighbouring bins may lie no further apart than C1 and the semitone above it, about 1.94 Hz;
  // at 4410 Hz they are about 0.27 Hz apart.
  if (static_cast<double>(decimatedRate) / kFrameSize > frequencies[1] - frequencies[0]) {
    throw Exception("spectral resolution too coarse for the lowest band");
  }

  const double widthFactor = kBandStretch * (std::pow(2.0, 1.0 / kSemitones) - 1.0);
  for (unsigned band = 0; band < kBands; ++band) {
    const double frequency = frequencies[band];
    const double centre = frequency * kFrameSize / decimatedRate;
    const double width = centre * widthFactor;
    const double start = centre - width / 2;
    const double end = start + width;

    // Only whole bins inside the span count: at 4410 Hz band 0 is centred on bin 121.5 with a
    // width of 5.8, so it runs from about 118.6 to 124.4 and takes bins 119 to 124.
    const auto first = static_cast<unsigned>(std::ceil(start));
    const auto last = static_cast<unsigned>(std::floor(end));
    firstBins_[band] = first;
    offsets_[band] = weights_.size();
    double sum = 0.0;
    for (unsigned bin = first; bin <= last; ++bin) {
      const double weight = 1.0 - std::cos((2.0 * std::numbers::pi * (bin - start)) / width);
      sum += weight;
      weights_.push_back(weight);
    }
    for (std::size_t i = offsets_[band]; i < weights_.size(); ++i) {
      weights_[i] = weights_[i] / sum * frequency;
    }
    // Bands rise in frequency, so the last one leaves the highest bin here.
    binsUsed_ = last + 1;
  }
  // Closes the last band's run, so that offsets_[band + 1] is valid for it too.
  offsets_[kBands] = weights_.size();
}

void ChromaKernel::apply(const double* magnitudes, Chroma& out) const noexcept {
  for (unsigned band = 0; band < kBands; ++band) {
    const double* magnitude = magnitudes + firstBins_[band];
    double sum = 0.0;
    for (std::size_t i = offsets_[band]; i < offsets_[band + 1]; ++i) {
      sum += weights_[i] * *magnitude++;
    }
    out[band] = sum;
  }
}

const ChromaKernel& chromaKernelFor(unsigned decimatedRate,
                                    std::optional<ChromaKernel>& privateCopy) {
  // Decimated rates lie between about 4350 and 8700 Hz; common input rates
  // map to a handful of them.
  static ImmutableCache<unsigned, ChromaKernel> cache(32);
  return cache.get(decimatedRate, privateCopy,
                   [decimatedRate] { return ChromaKernel(decimatedRate); });
}

}  // namespace tonalyx::keyfinder
