/*
 * Wraps FFTW so that one forward plan serves the whole process. allocateReals() and
 * allocateComplexes() supply the aligned buffers, makeForwardFramePlan() makes the plan on a
 * temporary pair of them, and FftwPlan owns it until destruction. Planning and destroying take the
 * same mutex, while execute() takes none.
 */
#include "key/fftw_support.h"

#include <cstdlib>
#include <new>

#include "key/analysis_constants.h"
#include "key/exception.h"

namespace tonalyx::keyfinder {

namespace {

constexpr std::size_t kAlignment = 64;

// Constant-initialised, so it outlives every plan held in a static.
constinit std::mutex plannerMutex;

void* allocateAligned(std::size_t bytes) {
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 128, and 0
  // becomes 64 so that null can only mean failure.
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  void* memory = std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

fftw_plan makeForwardFramePlan() {
  // This pair only gives the planner its layout and alignment and is freed on return; execute()
  // passes other buffers to the finished plan.
  AlignedArray<double> input = allocateReals(kFrameSize);
  AlignedArray<fftw_complex> output = allocateComplexes(kFrameSize / 2 + 1);
  const std::lock_guard lock(plannerMutex);
  return fftw_plan_dft_r2c_1d(static_cast<int>(kFrameSize), input.get(), output.get(),
                              FFTW_ESTIMATE);
}

}  // namespace

std::mutex& fftwPlannerMutex() { return plannerMutex; }

AlignedArray<double> allocateReals(std::size_t count) {
  return AlignedArray<double>(static_cast<double*>(allocateAligned(count * sizeof(double))));
}

AlignedArray<fftw_complex> allocateComplexes(std::size_t count) {
  return AlignedArray<fftw_complex>(
      static_cast<fftw_complex*>(allocateAligned(count * sizeof(fftw_complex))));
}

FftwPlan::FftwPlan(fftw_plan plan) : plan_(plan) {
  // Throwing in the constructor keeps the destructor from running, so a null plan never reaches
  // fftw_destroy_plan.
  if (plan_ == nullptr) {
    throw Exception("cannot plan a Fourier transform");
  }
}

FftwPlan::~FftwPlan() {
  const std::lock_guard lock(plannerMutex);
  fftw_destroy_plan(plan_);
}

const ForwardFrameTransform& ForwardFrameTransform::instance() {
  static const ForwardFrameTransform kTransform;
  return kTransform;
}

ForwardFrameTransform::ForwardFrameTransform() : plan_(makeForwardFramePlan()) {}

void ForwardFrameTransform::execute(double* input, fftw_complex* output) const noexcept {
  fftw_execute_dft_r2c(plan_.get(), input, output);
}

}  // namespace tonalyx::keyfinder
