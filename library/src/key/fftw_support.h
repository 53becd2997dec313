#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <mutex>

#include "core/sample_buffer.h"

namespace tonalyx::keyfinder {

// FFTW's planner and plan destruction must never run on two threads at once;
// every plan is made and destroyed under this lock. Executing a finished plan
// needs no lock.
std::mutex& fftwPlannerMutex();

// Memory aligned for FFTW's vector code. Every buffer handed to a plan comes
// from here, so a plan made on one buffer runs on any other.
template <typename T>
using AlignedArray = std::unique_ptr<T[], FreeDeleter>;

AlignedArray<double> allocateReals(std::size_t count);
AlignedArray<fftw_complex> allocateComplexes(std::size_t count);

// Owns one plan; destroys it under the planner lock.
class FftwPlan {
 public:
  explicit FftwPlan(fftw_plan plan);
  ~FftwPlan();
  FftwPlan(const FftwPlan&) = delete;
  FftwPlan& operator=(const FftwPlan&) = delete;

  fftw_plan get() const noexcept { return plan_; }

 private:
  fftw_plan plan_;
};

// The unnormalised real-to-complex transform of one spectral frame, planned
// once per process and then shared read-only: each call brings its own
// buffers from allocateReals/allocateComplexes.
class ForwardFrameTransform {
 public:
  static const ForwardFrameTransform& instance();

  // `input` holds frameSize values, `output` frameSize / 2 + 1 bins.
  void execute(double* input, fftw_complex* output) const noexcept;

 private:
  ForwardFrameTransform();
  FftwPlan plan_;
};

}  // namespace tonalyx::keyfinder
