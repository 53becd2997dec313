#include "key/chromagram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/vector_clones.h"
#include "key/exception.h"
#include "key/finite_values.h"

namespace tonalyx::keyfinder {

namespace {

std::vector<double> buildBlackmanWindow() {
  std::vector<double> window(kFrameSize);
  const double span = kFrameSize - 1;
  for (unsigned n = 0; n < kFrameSize; ++n) {
    window[n] = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * n / span) +
                0.08 * std::cos(4.0 * std::numbers::pi * n / span);
  }
  return window;
}

// The frame loops below run on the widest vectors the CPU has; each value
// is computed exactly as one at a time would.
TONALYX_VECTOR_CLONES
void applyWindow(const double* samples, const double* window, std::size_t count,
                 double* out) noexcept {
  for (std::size_t n = 0; n < count; ++n) {
    out[n] = samples[n] * window[n];
  }
}

// Built without errno for sqrt, so that it vectorises: its argument is never
// negative, and sqrt sets errno for nothing else.
TONALYX_VECTOR_CLONES
void binMagnitudes(const fftw_complex* spectrum, std::size_t count, double* out) noexcept {
  for (std::size_t bin = 0; bin < count; ++bin) {
    const double re = spectrum[bin][0];
    const double im = spectrum[bin][1];
    out[bin] = std::sqrt(re * re + im * im);
  }
}

}  // namespace

std::size_t frameCount(std::size_t samples) noexcept { return (samples + kHopSize - 1) / kHopSize; }

const std::vector<double>& frameWindow() {
  static const std::vector<double> kWindow = buildBlackmanWindow();
  return kWindow;
}

FrameAnalyser::FrameAnalyser(const ChromaKernel& kernel)
    : kernel_(kernel),
      input_(allocateReals(kFrameSize)),
      spectrum_(allocateComplexes(kFrameSize / 2 + 1)),
      magnitudes_(kernel.binsUsed()) {}

void FrameAnalyser::analyse(std::span<const double> samples, Chroma& out) {
  const std::vector<double>& window = frameWindow();
  const std::size_t available = std::min<std::size_t>(kFrameSize, samples.size());
  applyWindow(samples.data(), window.data(), available, input_.get());
  if (!allFinite({input_.get(), available})) {
    throw Exception("windowed sample is not finite");
  }
  std::fill(input_.get() + available, input_.get() + kFrameSize, 0.0);

  ForwardFrameTransform::instance().execute(input_.get(), spectrum_.get());
  binMagnitudes(spectrum_.get(), magnitudes_.size(), magnitudes_.data());

  kernel_.apply(magnitudes_.data(), out);
  for (unsigned band = 0; band < kBands; ++band) {
    if (!std::isfinite(out[band])) {
      throw Exception("band value is not finite");
    }
  }
}

}  // namespace tonalyx::keyfinder
