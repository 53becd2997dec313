#include "measure/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace tonalyx {
namespace {

// Each output sample of the interpolator weighs this many input samples; at
// 4x that is a 64-tap low-pass, enough to keep the error of a full-scale
// sine below 0.05 dB up to 0.4 times the sample rate.
constexpr std::size_t kTapsPerPhase = 16;
// Kaiser window shape: the trade between the pass-band ripple near the
// input's Nyquist frequency and the stop-band rejection of images.
constexpr double kKaiserBeta = 7.0;

double sinc(double x) {
  if (x == 0.0) {
    return 1.0;
  }
  const double angle = std::numbers::pi * x;
  return std::sin(angle) / angle;
}

// Windowed-sinc prototype with its cut-off at the input's Nyquist frequency,
// centred so that phase 0 returns the input samples unchanged. Stored tap by
// tap with the phases side by side, so that all phases of one output step
// are computed together.
std::vector<float> designTaps(int factor, std::size_t tapsPerPhase) {
  const auto phases = static_cast<std::size_t>(factor);
  const double centre = static_cast<double>(tapsPerPhase * phases) / 2.0;
  const double windowNorm = std::cyl_bessel_i(0.0, kKaiserBeta);
  std::vector<double> weights(tapsPerPhase * phases);
  for (std::size_t k = 0; k < tapsPerPhase; ++k) {
    for (std::size_t p = 0; p < phases; ++p) {
      const double n = static_cast<double>(k * phases + p);
      const double offset = (n - centre) / centre;
      const double window =
          std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - offset * offset))) /
          windowNorm;
      weights[k * phases + p] = sinc((n - centre) / factor) * window;
    }
  }
  // Each phase passes a constant signal unchanged.
  std::vector<float> taps(weights.size());
  for (std::size_t p = 0; p < phases; ++p) {
    double sum = 0.0;
    for (std::size_t k = 0; k < tapsPerPhase; ++k) {
      sum += weights[k * phases + p];
    }
    for (std::size_t k = 0; k < tapsPerPhase; ++k) {
      taps[k * phases + p] = static_cast<float>(weights[k * phases + p] / sum);
    }
  }
  return taps;
}

}  // namespace

int TruePeakMeter::oversamplingFactor(double sampleRate) {
  if (sampleRate < 96000.0) {
    return 4;
  }
  return sampleRate < 192000.0 ? 2 : 1;
}

void TruePeakMeter::prepare(double sampleRate, std::int32_t channelCount) {
  if (!(sampleRate > 0.0) || channelCount < 0) {
    throw std::invalid_argument("true peak: bad sample rate or channel count");
  }
  factor_ = oversamplingFactor(sampleRate);
  tapsPerPhase_ = factor_ == 1 ? 0 : kTapsPerPhase;
  taps_ = factor_ == 1 ? std::vector<float>{} : designTaps(factor_, tapsPerPhase_);
  const auto channels = static_cast<std::size_t>(channelCount);
  history_.assign(channels, std::vector<float>(2 * tapsPerPhase_, 0.0f));
  position_.assign(channels, 0);
  phaseSums_.assign(static_cast<std::size_t>(factor_), 0.0f);
  samplePeak_ = 0.0;
  truePeak_ = 0.0;
}

void TruePeakMeter::addInterleaved(const float* samples, std::uint32_t channelCount,
                                   std::uint32_t frameCount) {
  const std::size_t channels = std::min<std::size_t>(channelCount, history_.size());
  float samplePeak = static_cast<float>(samplePeak_);
  for (std::size_t i = 0; i < frameCount; ++i) {
    const float* frame = samples + i * channelCount;
    for (std::size_t j = 0; j < channels; ++j) {
      samplePeak = std::max(samplePeak, std::fabs(frame[j]));
      if (tapsPerPhase_ != 0) {
        interpolate(j, frame[j]);
      }
    }
  }
  samplePeak_ = samplePeak;
}

void TruePeakMeter::interpolate(std::size_t channel, float sample) {
  std::vector<float>& history = history_[channel];
  std::size_t& position = position_[channel];
  history[position] = sample;
  history[position + tapsPerPhase_] = sample;
  position = position + 1 == tapsPerPhase_ ? 0 : position + 1;
  // history[position + tapsPerPhase_ - 1] is the newest input, tap 0's.
  const float* newest = history.data() + position + tapsPerPhase_ - 1;
  const auto phases = static_cast<std::size_t>(factor_);
  std::fill(phaseSums_.begin(), phaseSums_.end(), 0.0f);
  for (std::size_t k = 0; k < tapsPerPhase_; ++k) {
    const float input = *(newest - k);
    const float* row = taps_.data() + k * phases;
    for (std::size_t p = 0; p < phases; ++p) {
      phaseSums_[p] += row[p] * input;
    }
  }
  float peak = static_cast<float>(truePeak_);
  for (const float value : phaseSums_) {
    peak = std::max(peak, std::fabs(value));
  }
  truePeak_ = peak;
}

double peakDecibels(double linearPeak) {
  if (linearPeak <= 0.0) {
    return -std::numeric_limits<double>::infinity();
  }
  return 20.0 * std::log10(linearPeak);
}

}  // namespace tonalyx
