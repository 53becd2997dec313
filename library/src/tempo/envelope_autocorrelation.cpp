#include "tempo/envelope_autocorrelation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx::tempo {
namespace {

// Below the slowest beat anyone taps (20 BPM is 0.33 Hz).
constexpr double kBlockerCornerHz = 0.3;
// Beats live below this; faster ripples (tones beating within a band, frame
// effects) would otherwise read as a pulse.
constexpr double kSmoothingCornerHz = 10.0;
// Float sums carried into the doubles after this many values.
constexpr std::uint32_t kCarryEvery = 512;

}  // namespace

EnvelopeAutocorrelation::EnvelopeAutocorrelation(double envelopeRate, std::size_t maxLag)
    : blockerPole_(std::exp(-2.0 * std::numbers::pi * kBlockerCornerHz / envelopeRate)),
      smoothingPole_(std::exp(-2.0 * std::numbers::pi * kSmoothingCornerHz / envelopeRate)),
      lags_(maxLag + 1),
      history_(2 * lags_, 0.0f),
      recentSums_(lags_, 0.0f),
      sums_(lags_, 0.0) {}

void EnvelopeAutocorrelation::add(float value) {
  const double input = value;
  const double output = input - previousInput_ + blockerPole_ * previousOutput_;
  previousInput_ = input;
  previousOutput_ = output;
  const double smoothing = 1.0 - smoothingPole_;
  smoothed_[0] += smoothing * (output - smoothed_[0]);
  smoothed_[1] += smoothing * (smoothed_[0] - smoothed_[1]);

  const auto sample = static_cast<float>(smoothed_.back());
  // The history runs backwards: the newest value first, older ones after it.
  position_ = position_ == 0 ? lags_ - 1 : position_ - 1;
  history_[position_] = sample;
  history_[position_ + lags_] = sample;
  const float* newest = history_.data() + position_;
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(count_ + 1, lags_));
  float* recent = recentSums_.data();
  for (std::size_t lag = 0; lag < available; ++lag) {
    recent[lag] += sample * newest[lag];
  }
  ++count_;
  if (++recentCount_ == kCarryEvery) {
    for (std::size_t lag = 0; lag < lags_; ++lag) {
      sums_[lag] += recentSums_[lag];
      recentSums_[lag] = 0.0f;
    }
    recentCount_ = 0;
  }
}

std::vector<double> EnvelopeAutocorrelation::sums() const {
  std::vector<double> total(sums_);
  for (std::size_t lag = 0; lag < lags_; ++lag) {
    total[lag] += recentSums_[lag];
  }
  return total;
}

}  // namespace tonalyx::tempo
