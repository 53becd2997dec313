/*
 * Filters interleaved frames into sums of squares per channel, closes a step every stepLength_
 * frames and slides two windows over the closed steps. Samples through addInterleaved and ready
 * sums through addStep both end in completeStep, which weighs the channels, stores the window
 * powers and raises the maxima. The queries read only what completeStep stored, so frames of an
 * unfinished step do not count. prepare must come before any samples: until then stepLength_ is 0
 * and the loop in addInterleaved would never advance.
 */
#include "measure/loudness_statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "loudness/k_weighting_coefficients.h"
#include "loudness/k_weighting_pass.h"
#include "measure/block_gating.h"

namespace tonalyx {
namespace {

constexpr double kLowestRate = 10.0;
constexpr std::size_t kMomentarySteps = 4;
constexpr std::size_t kShortTermSteps = 30;

constexpr double kSurroundWeight = 1.41;

double weightOf(ChannelRole role) {
  switch (role) {
    case ChannelRole::Surround:
      return kSurroundWeight;
    case ChannelRole::LowFrequency:
      return 0.0;
    case ChannelRole::Front:
      break;
  }
  return 1.0;
}

// The maxima start at 0, so 0 stands for "no result" and must not reach the logarithm.
std::optional<double> loudnessOfMax(double power) {
  if (power <= 0.0) {
    return std::nullopt;
  }
  return blockLoudness(power);
}

}  // namespace

LoudnessStatistics::LoudnessStatistics()
    : shelf_(kShelfAt48k.b0, kShelfAt48k.b1, kShelfAt48k.b2, kShelfAt48k.a1, kShelfAt48k.a2),
      highPass_(kHighPassAt48k.b0, kHighPassAt48k.b1, kHighPassAt48k.b2, kHighPassAt48k.a1,
                kHighPassAt48k.a2) {}

void LoudnessStatistics::prepare(double sampleRate, std::int32_t channelCount,
                                 std::span<const ChannelRole> roles) {
  // Written as a negated comparison so that a NaN rate is rejected too.
  if (!(sampleRate >= kLowestRate) || channelCount < 0) {
    throw std::invalid_argument("loudness statistics: bad sample rate or channel count");
  }
  shelf_.prepare(sampleRate, channelCount);
  highPass_.prepare(sampleRate, channelCount);
  channelCount_ = static_cast<std::size_t>(channelCount);
  // 100 ms in whole frames, as the meter cuts its sub-blocks.
  stepLength_ = static_cast<std::size_t>(sampleRate / 10.0);
  stepFill_ = 0;
  channelWeights_.assign(channelCount_, 1.0);
  if (roles.size() == channelCount_) {
    for (std::size_t j = 0; j < channelCount_; ++j) {
      channelWeights_[j] = weightOf(roles[j]);
    }
  } else {
    // The bound keeps the indices within the prepared channels: five channels weight indices 3 and
    // 4, four only index 3, stereo none.
    for (std::size_t j = 3; j < std::min<std::size_t>(channelCount_, 5); ++j) {
      channelWeights_[j] = kSurroundWeight;
    }
  }
  channelSums_.assign(channelCount_, 0.0);
  recentSteps_.clear();
  stepsDone_ = 0;
  maxMomentaryPower_ = 0.0;
  maxShortTermPower_ = 0.0;
  gatingBlockPowers_.clear();
  shortTermPowers_.clear();
}

void LoudnessStatistics::addInterleaved(const float* samples, std::uint32_t channelCount,
                                        std::uint32_t frameCount) {
  const auto channels =
      static_cast<std::int32_t>(std::min<std::size_t>(channelCount, channelCount_));
  std::size_t done = 0;
  while (done < frameCount) {
    // Never crosses a step boundary. At 48 kHz a step is 4800 frames: calls of 1024 fill it with
    // four whole blocks and 704 frames of the fifth, whose last 320 open the next step.
    const std::size_t take = std::min<std::size_t>(frameCount - done, stepLength_ - stepFill_);
    // The stride is the caller's channel count even when fewer channels are measured, or later
    // frames would be read from the wrong place.
    addKWeightedSquares(shelf_, highPass_, samples + done * channelCount, channelCount, take,
                        channels, channelSums_.data());
    done += take;
    stepFill_ += take;
    if (stepFill_ == stepLength_) {
      completeStep(channelSums_);
      std::fill(channelSums_.begin(), channelSums_.end(), 0.0);
      stepFill_ = 0;
    }
  }
}

void LoudnessStatistics::addStep(std::span<const double> channelSums) {
  // Surplus sums are cut off because completeStep indexes channelWeights_ by them; missing ones
  // simply add nothing.
  completeStep(channelSums.first(std::min(channelSums.size(), channelCount_)));
}

void LoudnessStatistics::completeStep(std::span<const double> channelSums) {
  double energy = 0.0;
  for (std::size_t j = 0; j < channelSums.size(); ++j) {
    energy += channelWeights_[j] * channelSums[j];
  }
  // Dropping the oldest step before the push keeps the list at 30 entries or fewer.
  if (recentSteps_.size() == kShortTermSteps) {
    recentSteps_.erase(recentSteps_.begin());
  }
  recentSteps_.push_back(energy);
  ++stepsDone_;

  // Needs at least `steps` entries in recentSteps_, which the checks on stepsDone_ below ensure.
  // Summing afresh each time keeps rounding errors from building up; at 48 kHz the momentary sum
  // is divided by 4 * 4800 = 19200 frames.
  const auto windowPower = [this](std::size_t steps) {
    const double sum = std::accumulate(recentSteps_.end() - static_cast<std::ptrdiff_t>(steps),
                                       recentSteps_.end(), 0.0);
    return sum / static_cast<double>(steps * stepLength_);
  };
  // The first window closes with step 4 and another with every step after it, so ten steps give
  // seven gating blocks.
  if (stepsDone_ >= kMomentarySteps) {
    const double momentary = windowPower(kMomentarySteps);
    gatingBlockPowers_.push_back(momentary);
    maxMomentaryPower_ = std::max(maxMomentaryPower_, momentary);
  }
  if (stepsDone_ >= kShortTermSteps) {
    const double shortTerm = windowPower(kShortTermSteps);
    shortTermPowers_.push_back(shortTerm);
    maxShortTermPower_ = std::max(maxShortTermPower_, shortTerm);
  }
}

std::optional<double> LoudnessStatistics::maxMomentaryLoudness() const {
  return loudnessOfMax(maxMomentaryPower_);
}

std::optional<double> LoudnessStatistics::maxShortTermLoudness() const {
  return loudnessOfMax(maxShortTermPower_);
}

std::optional<double> LoudnessStatistics::integratedLoudness() const {
  return gatedIntegratedLoudness(gatingBlockPowers_);
}

double LoudnessStatistics::loudnessRange() const {
  // The namespace is needed: the bare name would find this member instead of the free function.
  return tonalyx::loudnessRange(shortTermPowers_);
}

}  // namespace tonalyx
