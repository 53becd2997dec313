#include "measure/true_peak_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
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
// Phase p's tap k weighs the input k samples before the newest; the taps
// of phases 1, 2... follow one another, kTapsPerPhase each.
std::vector<float> designPhases(int factor) {
  const auto phases = static_cast<std::size_t>(factor);
  const double centre = static_cast<double>(kTapsPerPhase * phases) / 2.0;
  const double windowNorm = std::cyl_bessel_i(0.0, kKaiserBeta);
  std::vector<float> result;
  for (std::size_t p = 1; p < phases; ++p) {
    std::vector<double> weights(kTapsPerPhase);
    double sum = 0.0;
    for (std::size_t k = 0; k < kTapsPerPhase; ++k) {
      const double n = static_cast<double>(k * phases + p);
      const double offset = (n - centre) / centre;
      const double window =
          std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - offset * offset))) /
          windowNorm;
      weights[k] = sinc((n - centre) / factor) * window;
      sum += weights[k];
    }
    std::transform(weights.begin(), weights.end(), std::back_inserter(result),
                   [sum](double weight) { return static_cast<float>(weight / sum); });
  }
  return result;
}

// The largest magnitude among `run` outputs of every phase, output n of
// phase p being the sum over k, from 0 up, of taps[p][k] * inputs[n - k *
// stride]: the inputs of one channel lie `stride` values apart.
TONALYX_VECTOR_CLONES
float largestInterpolatedOneByOne(const float* taps, std::size_t phases, const float* inputs,
                                  std::size_t stride, std::size_t run) noexcept {
  float largest = 0.0f;
  std::array<float, kRunLength> sums{};
  for (std::size_t p = 0; p < phases; ++p) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (std::size_t k = 0; k < kTapsPerPhase; ++k) {
      const float tap = taps[p * kTapsPerPhase + k];
      const float* input = inputs - k * stride;
      for (std::size_t n = 0; n < kRunLength; ++n) {
        sums[n] += tap * input[n];
      }
    }
    largest = std::max(largest, largestMagnitude(sums.data(), run));
  }
  return largest;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TONALYX_AVX2_INTERPOLATION 1
// The same for 4x oversampling's three phases, summed side by side in
// vector registers so that their additions overlap; each output is still
// summed in the order of its taps, so that the largest keeps its bits.
// Built for AVX2 alone and run where the CPU has it: the vectors of eight
// floats that it needs would be two halves without.
__attribute__((target("avx2"))) float largestOfThreePhases(const float* taps, const float* inputs,
                                                           std::size_t stride,
                                                           std::size_t run) noexcept {
  constexpr std::size_t kPhases = 3;
  using Float8 = float __attribute__((vector_size(32)));
  using Bits8 = std::uint32_t __attribute__((vector_size(32)));
  constexpr std::size_t kLanes = sizeof(Float8) / sizeof(float);
  constexpr std::size_t kVectors = kRunLength / kLanes;
  Float8 sums[kPhases][kVectors] = {};
  for (std::size_t k = 0; k < kTapsPerPhase; ++k) {
    Float8 input[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
      std::memcpy(&input[v], inputs - k * stride + v * kLanes, sizeof input[v]);
    }
    for (std::size_t p = 0; p < kPhases; ++p) {
      const float tap = taps[p * kTapsPerPhase + k];
      for (std::size_t v = 0; v < kVectors; ++v) {
        sums[p][v] += tap * input[v];
      }
    }
  }
  if (run == kRunLength) {
    // Lane by lane, the largest magnitude so far and the next one: a NaN is
    // never larger, so that the lanes never hold one, and the maximum does
    // not depend on the order it is taken in.
    Float8 largest = {};
    for (std::size_t p = 0; p < kPhases; ++p) {
      for (std::size_t v = 0; v < kVectors; ++v) {
        Bits8 bits;
        std::memcpy(&bits, &sums[p][v], sizeof bits);
        bits &= 0x7fffffffU;
        Float8 magnitude;
        std::memcpy(&magnitude, &bits, sizeof magnitude);
        largest = magnitude > largest ? magnitude : largest;
      }
    }
    float lanes[kLanes];
    std::memcpy(lanes, &largest, sizeof lanes);
    for (std::size_t width = kLanes / 2; width > 0; width /= 2) {
      for (std::size_t lane = 0; lane < width; ++lane) {
        lanes[lane] = std::max(lanes[lane], lanes[lane + width]);
      }
    }
    return lanes[0];
  }
  float outputs[kPhases][kRunLength];
  std::memcpy(&outputs, &sums, sizeof outputs);
  float largest = 0.0f;
  for (std::size_t p = 0; p < kPhases; ++p) {
    largest = std::max(largest, largestMagnitude(outputs[p], run));
  }
  return largest;
}
#endif

float largestInterpolated(const float* taps, std::size_t phases, const float* inputs,
                          std::size_t stride, std::size_t run) noexcept {
#ifdef TONALYX_AVX2_INTERPOLATION
  if (phases == 3 && cpuHasAvx2()) {
    return largestOfThreePhases(taps, inputs, stride, run);
  }
#endif
  return largestInterpolatedOneByOne(taps, phases, inputs, stride, run);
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
  phaseTaps_ = factor_ == 1 ? std::vector<float>{} : designPhases(factor_);
  gainBound_ = 1.0f;
  for (std::size_t first = 0; first < phaseTaps_.size(); first += kTapsPerPhase) {
    float sum = 0.0f;
    for (std::size_t k = first; k < first + kTapsPerPhase; ++k) {
      sum += std::fabs(phaseTaps_[k]);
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

const float* TruePeakMeter::frontOf(const float* block, std::size_t values) {
  // The window: zeros, the history, the block's first runs, zeros.
  const std::size_t front = std::min(values, blockStart_);
  window_.resize(2 * blockStart_ + kRunLength);
  float* start = window_.data() + blockStart_;
  std::copy_n(block, front, start);
  std::fill(start + front, window_.data() + window_.size(), 0.0f);
  return start;
}

const float* TruePeakMeter::tailOf(const float* block, std::size_t values, std::size_t start) {
  const std::size_t history = historyValues();
  tail_.assign(history + kRunLength, 0.0f);
  std::copy(block + start - history, block + values, tail_.begin());
  return tail_.data() + history;
}

void TruePeakMeter::addInterleaved(const float* samples, std::uint32_t channelCount,
                                   std::uint32_t frameCount) {
  if (frameCount == 0 || channels_ == 0) {
    return;
  }
  const std::size_t values = std::size_t{frameCount} * channels_;
  const float* block = samples;
  if (channelCount != channels_) {
    remapped_.resize(values);
    const std::size_t given = std::min<std::size_t>(channelCount, channels_);
    for (std::size_t i = 0; i < frameCount; ++i) {
      float* frame =
          std::copy_n(samples + i * channelCount, given, remapped_.data() + i * channels_);
      std::fill(frame, frame + (channels_ - given), 0.0f);
    }
    block = remapped_.data();
  }

  // The peak of each run's worth of the history, then of the block.
  const std::size_t historyChunks = blockStart_ / kRunLength;
  const std::size_t runs = (values + kRunLength - 1) / kRunLength;
  chunkPeaks_.resize(historyChunks + runs);
  largestMagnitudesPerChunk(window_.data(), blockStart_, chunkPeaks_.data());
  float* blockPeaks = chunkPeaks_.data() + historyChunks;
  largestMagnitudesPerChunk(block, values, blockPeaks);
  // Chunk peaks are never NaN, so that their largest is the largest
  // magnitude of the block's samples.
  const float samplePeak = largestMagnitude(blockPeaks, runs);
  samplePeak_ = std::max<double>(samplePeak_, samplePeak);

  float peak = static_cast<float>(truePeak_);
  // When the largest chunk peak cannot raise the peak, no run's outputs
  // can, and the runs need no look.
  const bool blockCanRaise =
      std::max(samplePeak, largestMagnitude(chunkPeaks_.data(), historyChunks)) * gainBound_ > peak;
  if (tapsPerPhase_ != 0 && blockCanRaise) {
    // The outputs of run c are made of its own inputs and those up to
    // historyChunks chunks before: the largest of their peaks.
    runReach_.assign(blockPeaks - historyChunks, blockPeaks - historyChunks + runs);
    for (std::size_t back = 1; back <= historyChunks; ++back) {
      const float* later = blockPeaks - historyChunks + back;
      for (std::size_t c = 0; c < runs; ++c) {
        runReach_[c] = std::max(runReach_[c], later[c]);
      }
    }
    const float* front = nullptr;
    const std::size_t phases = phaseTaps_.size() / kTapsPerPhase;
    for (std::size_t c = 0; c < runs; ++c) {
      if (!(runReach_[c] * gainBound_ > peak)) {
        continue;
      }
      // Runs that reach back into the history, and a last run shorter than
      // the others (which is computed whole over zeros), read copies;
      // the others read the block.
      const std::size_t start = c * kRunLength;
      const std::size_t run = std::min(kRunLength, values - start);
      const float* inputs = block + start;
      if (c < historyChunks) {
        front = front != nullptr ? front : frontOf(block, values);
        inputs = front + start;
      } else if (run < kRunLength) {
        inputs = tailOf(block, values, start);
      }
      peak = std::max(peak, largestInterpolated(phaseTaps_.data(), phases, inputs, channels_, run));
    }
  }
  truePeak_ = peak;

  // Keep the newest frames, just before where the next block goes.
  const std::size_t kept = historyValues();
  float* history = window_.data() + blockStart_ - kept;
  if (kept == 0) {
    return;
  }
  if (values >= kept) {
    std::copy(block + values - kept, block + values, history);
  } else {
    // The history's newest values, then the block's.
    std::copy(history + values, history + kept, history);
    std::copy(block, block + values, history + kept - values);
  }
}

double peakDecibels(double linearPeak) {
  if (linearPeak <= 0.0) {
    return -std::numeric_limits<double>::infinity();
  }
  return 20.0 * std::log10(linearPeak);
}

}  // namespace tonalyx
