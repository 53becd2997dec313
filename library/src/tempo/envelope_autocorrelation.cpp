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

}  // namespace

EnvelopeAutocorrelation::EnvelopeAutocorrelation(double envelopeRate, std::size_t maxLag)
    : blockerPole_(std::exp(-2.0 * std::numbers::pi * kBlockerCornerHz / envelopeRate)),
      smoothingPole_(std::exp(-2.0 * std::numbers::pi * kSmoothingCornerHz / envelopeRate)),
      lags_(maxLag + 1),
      history_(2 * lags_, 0.0f),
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
  history_[position_] = sample;
  history_[position_ + lags_] = sample;
  // newest at position_ + lags_, older ones below it
  const float* newest = history_.data() + position_ + lags_;
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(count_ + 1, lags_));
  for (std::size_t lag = 0; lag < available; ++lag) {
    sums_[lag] += static_cast<double>(sample * *(newest - lag));
  }
  position_ = position_ + 1 == lags_ ? 0 : position_ + 1;
  ++count_;
}

}  // namespace tonalyx::tempo
