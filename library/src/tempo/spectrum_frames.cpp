/*
 * Computes power spectra by weighting a frame with a window, running a real FFT and squaring the
 * magnitudes. One plan, made on first use and held in a function-local static, serves every
 * instance. The buffers belong to the instance and are overwritten by each call, so two threads
 * must not call power on the same one.
 */
#include "tempo/spectrum_frames.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace tonalyx::tempo {
namespace {

// FFTW plans are made once and executed on any aligned buffers.
class FrameTransform {
 public:
  static const FrameTransform& instance() {
    static const FrameTransform kTransform;
    return kTransform;
  }

  void execute(double* input, fftw_complex* output) const noexcept {
    fftw_execute_dft_r2c(plan_.get(), input, output);
  }

 private:
  FrameTransform() : plan_(makePlan()) {}

  static fftw_plan makePlan() {
    keyfinder::AlignedArray<double> input = keyfinder::allocateReals(SpectrumFrames::kFrameSize);
    keyfinder::AlignedArray<fftw_complex> output =
        keyfinder::allocateComplexes(SpectrumFrames::kBins);
    // FFTW's planner is not thread-safe, though executing a plan is. The buffers may go once the
    // plan exists, because execute passes its own, which must be aligned alike.
    const std::lock_guard lock(keyfinder::fftwPlannerMutex());
    return fftw_plan_dft_r2c_1d(static_cast<int>(SpectrumFrames::kFrameSize), input.get(),
                                output.get(), FFTW_ESTIMATE);
  }

  keyfinder::FftwPlan plan_;
};

}  // namespace

SpectrumFrames::SpectrumFrames()
    : input_(keyfinder::allocateReals(kFrameSize)), output_(keyfinder::allocateComplexes(kBins)) {
  // Dividing by kFrameSize, not by one less, makes the window periodic: 0 at sample 0 and 1 at
  // sample 512.
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    window_[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFrameSize));
  }
  FrameTransform::instance();  // plan before the first frame, so failures show here
}

void SpectrumFrames::power(std::span<const float> frame, std::span<float> power) {
  for (std::size_t i = 0; i < kFrameSize; ++i) {
    input_[i] = static_cast<double>(frame[i] * window_[i]);
  }
  FrameTransform::instance().execute(input_.get(), output_.get());
  for (std::size_t bin = 0; bin < kBins; ++bin) {
    const double re = output_[bin][0];
    const double im = output_[bin][1];
    power[bin] = static_cast<float>(re * re + im * im);
  }
}

}  // namespace tonalyx::tempo
