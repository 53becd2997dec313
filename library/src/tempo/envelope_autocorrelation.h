#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonalyx::tempo {

// The autocorrelation of an onset envelope over lags 0..maxLag, summed as
// the values arrive: memory is two copies of the last maxLag values, however
// long the recording. The envelope's slow changes (its mean, crescendos) are
// taken out first by a DC blocker, so that only the pulse correlates, and
// ripples faster than any beat by a low-pass.
class EnvelopeAutocorrelation {
 public:
  EnvelopeAutocorrelation(double envelopeRate, std::size_t maxLag);

  void add(float value);

  // The sums by lag, lag 0 first.
  std::vector<double> sums() const;
  std::uint64_t count() const noexcept { return count_; }

 private:
  double blockerPole_;
  double previousInput_ = 0.0;
  double previousOutput_ = 0.0;
  double smoothingPole_;
  std::array<double, 2> smoothed_{};  // two one-pole low-pass stages
  std::size_t lags_;
  // The history twice over, so that the last lags_ values are always one
  // contiguous run from position_, newest first.
  std::vector<float> history_;
  std::size_t position_ = 0;
  // Products are summed in floats (which vectorise) for a while, then
  // carried into doubles, which keep their precision over hours.
  std::vector<float> recentSums_;
  std::uint32_t recentCount_ = 0;
  std::vector<double> sums_;
  std::uint64_t count_ = 0;
};

}  // namespace tonalyx::tempo
