#include "key/chromagram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "key/exception.h"
#include "key/fftw_support.h"

namespace tonalyx::keyfinder {

namespace {

std::vector<double> buildBlackmanWindow() {
  std::vector<double> window(frameSize);
  const double span = frameSize - 1;
  for (unsigned n = 0; n < frameSize; ++n) {
    window[n] = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * n / span) +
                0.08 * std::cos(4.0 * std::numbers::pi * n / span);
  }
  return window;
}

}  // namespace

std::size_t frameCount(std::size_t samples) noexcept { return (samples + hopSize - 1) / hopSize; }

const std::vector<double>& frameWindow() {
  static const std::vector<double> window = buildBlackmanWindow();
  return window;
}

Chroma averageChroma(std::span<const double> decimated, const ChromaKernel& kernel) {
  Chroma average{};
  const std::size_t frames = frameCount(decimated.size());
  if (frames == 0) {
    return average;
  }

  const std::vector<double>& window = frameWindow();
  const ForwardFrameTransform& transform = ForwardFrameTransform::instance();
  AlignedArray<double> input = allocateReals(frameSize);
  AlignedArray<fftw_complex> spectrum = allocateComplexes(frameSize / 2 + 1);
  std::vector<double> magnitudes(kernel.binsUsed());
  Chroma frameChroma{};

  for (std::size_t frame = 0; frame < frames; ++frame) {
    const std::size_t start = frame * hopSize;
    const std::size_t available = std::min<std::size_t>(frameSize, decimated.size() - start);
    for (std::size_t n = 0; n < available; ++n) {
      const double value = decimated[start + n] * window[n];
      if (!std::isfinite(value)) {
        throw Exception("windowed sample is not finite");
      }
      input[n] = value;
    }
    std::fill(input.get() + available, input.get() + frameSize, 0.0);

    transform.execute(input.get(), spectrum.get());
    for (std::size_t bin = 0; bin < magnitudes.size(); ++bin) {
      const double re = spectrum[bin][0];
      const double im = spectrum[bin][1];
      magnitudes[bin] = std::sqrt(re * re + im * im);
    }

    kernel.apply(magnitudes.data(), frameChroma);
    for (unsigned band = 0; band < bands; ++band) {
      if (!std::isfinite(frameChroma[band])) {
        throw Exception("band value is not finite");
      }
      average[band] += frameChroma[band] / static_cast<double>(frames);
    }
  }
  return average;
}

}  // namespace tonalyx::keyfinder
