#include "measure/true_peak_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "core/vector_clones.h"
#include "measure/largest_magnitude.h"

namespace tonalyx {
namespace {

// Each output sample of the interpolator weighs this many input samples; at
// 4x that is a 64-tap low-pass, enough to keep the error of a full-scale
// sine below 0.05 dB up to 0.4 times the sample rate.
constexpr std::size_t kTapsPerPhase = 16;
// Kaiser window shape: the trade between the pass-band ripple near the
// input's Nyquist frequency and the stop-band rejection of images.
constexpr double kKaiserBeta = 7.0;
// Outputs are computed in runs of one chunk of interleaved values, each run
// skipped when its inputs are too small to raise the peak found so far.
constexpr std::size_t kRunLength = kMagnitudeChunk;
// Covers the rounding of a sum of kTapsPerPhase float products.
constexpr float kBoundMargin = 1.001f;

double sinc(double x) {
  if (x == 0.0) {
    return 1.0;
  }
  const double angle = std::numbers::pi * x;
  return std::sin(angle) / angle;
}

// Windowed-sinc prototype with its cut-off at the input's Nyquist frequency,
// centred so that phase 0 returns the input samples unchanged, split into
// its phases; each phase is scaled to pass a constant signal unchanged.
// Phase p's tap k weighs the input k samples before the newest.
std::vector<std::vector<float>> designPhases(int factor, std::size_t tapsPerPhase) {
  const auto phases = static_cast<std::size_t>(factor);
  const double centre = static_cast<double>(tapsPerPhase * phases) / 2.0;
  const double windowNorm = std::cyl_bessel_i(0.0, kKaiserBeta);
  std::vector<std::vector<float>> result;
  for (std::size_t p = 1; p < phases; ++p) {
    std::vector<double> weights(tapsPerPhase);
    double sum = 0.0;
    for (std::size_t k = 0; k < tapsPerPhase; ++k) {
      const double n = static_cast<double>(k * phases + p);
      const double offset = (n - centre) / centre;
      const double window =
          std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - offset * offset))) /
          windowNorm;
      weights[k] = sinc((n - centre) / factor) * window;
      sum += weights[k];
    }
    std::vector<float> taps(tapsPerPhase);
    std::transform(weights.begin(), weights.end(), taps.begin(),
                   [sum](double weight) { return static_cast<float>(weight / sum); });
    result.push_back(std::move(taps));
  }
  return result;
}

// The largest magnitude among `run` outputs of every phase, output n of
// phase p being the sum over k of taps[p][k] * inputs[n - k * stride]: the
// inputs of one channel lie `stride` values apart.
TONALYX_VECTOR_CLONES
float largestInterpolated(const std::vector<std::vector<float>>& phaseTaps, const float* inputs,
                          std::size_t stride, std::size_t run) noexcept {
  float largest = 0.0f;
  std::array<float, kRunLength> sums{};
  for (const auto& taps : phaseTaps) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const float tap = taps[k];
      const float* input = inputs - k * stride;
      for (std::size_t n = 0; n < kRunLength; ++n) {
        sums[n] += tap * input[n];
      }
    }
    largest = std::max(largest, largestMagnitude(sums.data(), run));
  }
  return largest;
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
  phaseTaps_ =
      factor_ == 1 ? std::vector<std::vector<float>>{} : designPhases(factor_, tapsPerPhase_);
  gainBound_ = 1.0f;
  for (const auto& taps : phaseTaps_) {
    float sum = 0.0f;
    for (const float tap : taps) {
      sum += std::fabs(tap);
    }
    gainBound_ = std::max(gainBound_, sum * kBoundMargin);
  }
  channels_ = static_cast<std::size_t>(channelCount);
  blockStart_ = (historyValues() + kRunLength - 1) / kRunLength * kRunLength;
  window_.assign(blockStart_, 0.0f);
  samplePeak_ = 0.0;
  truePeak_ = 0.0;
}

std::size_t TruePeakMeter::historyValues() const {
  return tapsPerPhase_ == 0 ? 0 : (tapsPerPhase_ - 1) * channels_;
}

void TruePeakMeter::addInterleaved(const float* samples, std::uint32_t channelCount,
                                   std::uint32_t frameCount) {
  if (frameCount == 0 || channels_ == 0) {
    return;
  }
  const std::size_t values = std::size_t{frameCount} * channels_;
  // Whole runs are interpolated; zeros pad the last one.
  window_.resize(blockStart_ + values + kRunLength);
  float* block = window_.data() + blockStart_;
  if (channelCount == channels_) {
    std::copy_n(samples, values, block);
  } else {
    const std::size_t given = std::min<std::size_t>(channelCount, channels_);
    for (std::size_t i = 0; i < frameCount; ++i) {
      float* frame = std::copy_n(samples + i * channelCount, given, block + i * channels_);
      std::fill(frame, frame + (channels_ - given), 0.0f);
    }
  }
  std::fill(block + values, block + values + kRunLength, 0.0f);

  // The peak of each run's worth of the window: the history's chunks, then
  // the block's.
  const std::size_t historyChunks = blockStart_ / kRunLength;
  const std::size_t runs = (values + kRunLength - 1) / kRunLength;
  chunkPeaks_.resize(historyChunks + runs);
  largestMagnitudesPerChunk(window_.data(), blockStart_ + values, chunkPeaks_.data());

  float peak = static_cast<float>(truePeak_);
  // Chunk peaks are never NaN, so when the largest of them cannot raise the
  // peak, no run's can, and the runs need no look.
  const bool blockCanRaise =
      largestMagnitude(chunkPeaks_.data(), chunkPeaks_.size()) * gainBound_ > peak;
  for (std::size_t c = 0; c < runs && tapsPerPhase_ != 0 && blockCanRaise; ++c) {
    // The outputs of run c are made of its own inputs and those up to
    // historyChunks chunks before.
    const auto first = chunkPeaks_.begin() + static_cast<std::ptrdiff_t>(c);
    const float inputPeak =
        *std::max_element(first, first + static_cast<std::ptrdiff_t>(historyChunks + 1));
    if (inputPeak * gainBound_ > peak) {
      const std::size_t start = c * kRunLength;
      peak = std::max(peak, largestInterpolated(phaseTaps_, block + start, channels_,
                                                std::min(kRunLength, values - start)));
    }
  }
  samplePeak_ = std::max<double>(
      samplePeak_,
      *std::max_element(chunkPeaks_.begin() + static_cast<std::ptrdiff_t>(historyChunks),
                        chunkPeaks_.end()));
  truePeak_ = peak;

  // Keep the newest frames, just before where the next block goes.
  const std::size_t kept = historyValues();
  std::copy(block + values - kept, block + values, block - kept);
}

double peakDecibels(double linearPeak) {
  if (linearPeak <= 0.0) {
    return -std::numeric_limits<double>::infinity();
  }
  return 20.0 * std::log10(linearPeak);
}

}  // namespace tonalyx
