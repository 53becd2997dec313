/*
 * Turns a stream of frames into lists of window powers and gates those lists when a result is
 * asked for. prepare() has to come first, as it sets the step length and sizes the per-channel
 * buffers. addInterleaved() then cuts the input at step boundaries, and each full step goes to
 * completeStep(), which updates the ring, both windows, the maxima and the power lists. The result
 * methods change nothing, so they can be called between blocks of input.
 */
#include "loudness/loudness_meter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "loudness/k_weighting_coefficients.h"
#include "loudness/k_weighting_pass.h"

namespace tonalyx {
namespace {

// At a lower rate stepLength_ would round down to 0, and the loop in addInterleaved() would never
// advance.
constexpr double kLowestRate = 10.0;
// A 3-second window holds 3 x rate samples per channel, a length kept as an
// int32 by callers.
constexpr double kHighestRate = std::numeric_limits<std::int32_t>::max() / 3;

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

// The maxima start at 0 and stay there through silence. The logarithm of 0 would be minus
// infinity, so that case gives no value.
std::optional<double> loudnessOfMax(double power) {
  if (power <= 0.0) {
    return std::nullopt;
  }
  return blockLoudness(power);
}

}  // namespace

LoudnessMeter::LoudnessMeter()
    : shelf_(kShelfAt48k.b0, kShelfAt48k.b1, kShelfAt48k.b2, kShelfAt48k.a1, kShelfAt48k.a2),
      highPass_(kHighPassAt48k.b0, kHighPassAt48k.b1, kHighPassAt48k.b2, kHighPassAt48k.a1,
                kHighPassAt48k.a2) {}

// NaN fails both comparisons and is refused.
bool LoudnessMeter::canMeasure(double sampleRate) {
  return sampleRate >= kLowestRate && sampleRate <= kHighestRate;
}

void LoudnessMeter::prepare(double sampleRate, std::int32_t channelCount, Mode mode,
                            std::span<const ChannelRole> roles) {
  // Both arguments are checked before any member changes, so a refused call leaves the previous
  // measurement intact.
  if (!canMeasure(sampleRate)) {
    throw std::invalid_argument("sample rate out of range");
  }
  if (channelCount < 0) {
    throw std::invalid_argument("negative channel count");
  }
  shelf_.prepare(sampleRate, channelCount);
  highPass_.prepare(sampleRate, channelCount);
  mode_ = mode;

  const auto channels = static_cast<std::size_t>(channelCount);
  // The fraction is dropped: 11025 Hz gives 1102 frames. Window powers are divided by this same
  // length, so they remain true means.
  stepLength_ = static_cast<std::size_t>(sampleRate / 10.0);
  stepFill_ = 0;
  channelWeights_.assign(channels, 1.0);
  // Roles are used only when their count matches exactly; otherwise they are ignored and position
  // decides. Six channels then get 1, 1, 1, 1.41, 1.41, 1.
  if (roles.size() == channels) {
    std::transform(roles.begin(), roles.end(), channelWeights_.begin(), weightOf);
  } else {
    for (std::size_t j = 3; j < std::min<std::size_t>(channels, 5); ++j) {
      channelWeights_[j] = kSurroundWeight;
    }
  }
  rings_.assign(channels, {});
  current_ = 0;
  stepsDone_ = 0;
  momentaryPower_.assign(channels, 0.0);
  shortTermPower_.assign(channels, 0.0);
  stepSums_.assign(channels, 0.0);
  maxMomentaryPower_ = 0.0;
  maxShortTermPower_ = 0.0;
  gatingBlockPowers_.clear();
  shortTermPowers_.clear();
}

void LoudnessMeter::addInterleaved(const float* samples, std::uint32_t channelCount,
                                   std::uint32_t frameCount) {
  const auto channels =
      static_cast<std::uint32_t>(std::min<std::size_t>(channelCount, rings_.size()));
  std::size_t done = 0;
  while (done < frameCount) {
    // With 4000 of 4800 frames filled, a block of 1000 is split into 800, which complete the step,
    // and 200, which begin the next.
    const std::size_t take = std::min<std::size_t>(frameCount - done, stepLength_ - stepFill_);
    if (channels > 0) {
      addKWeightedSquares(shelf_, highPass_, samples + done * channelCount, channelCount, take,
                          static_cast<std::int32_t>(channels), stepSums_.data());
    }
    done += take;
    stepFill_ += take;
    if (stepFill_ == stepLength_) {
      // The step is closed with this call's channel count, and sums of channels beyond it are
      // discarded, so the count should not change within a step.
      completeStep(channels);
      stepFill_ = 0;
    }
  }
}

void LoudnessMeter::completeStep(std::uint32_t channels) {
  // Window sums run over the ring in index order (short-term) and backwards
  // from the newest step (momentary), each divided by the window's length:
  // the order in which the exports' values have always been computed.
  const double shortTermLength = static_cast<double>(kShortTermSteps * stepLength_);
  const double momentaryLength = static_cast<double>(kMomentarySteps * stepLength_);
  for (std::uint32_t j = 0; j < channels; ++j) {
    auto& ring = rings_[j];
    ring[current_] = stepSums_[j];
    // The window is added up afresh at every step, so no rounding error carries over as it would
    // in a running total.
    double whole = 0.0;
    for (const double entry : ring) {
      whole += entry;
    }
    shortTermPower_[j] = whole / shortTermLength;
    double recent = 0.0;
    std::size_t index = current_;
    for (std::size_t k = 0; k < kMomentarySteps; ++k) {
      recent += ring[index];
      // Steps back with wrap-around: from current_ = 1 the entries read are 1, 0, 29 and 28.
      index = (index == 0 ? kShortTermSteps : index) - 1;
    }
    momentaryPower_[j] = recent / momentaryLength;
  }
  std::fill(stepSums_.begin(), stepSums_.end(), 0.0);
  ++stepsDone_;

  const double momentary = weightedSum(momentaryPower_, channels);
  // Ten steps give seven blocks in standards mode and ten in the other. There, the first block of
  // a steady signal holds one step divided by the length of four, a quarter of its power or about
  // 6 dB less.
  if (stepsDone_ >= kMomentarySteps) {
    gatingBlockPowers_.push_back(momentary);
    maxMomentaryPower_ = std::max(maxMomentaryPower_, momentary);
  } else if (mode_ == Mode::quantisedFromStart) {
    gatingBlockPowers_.push_back(momentary);
  }
  if (stepsDone_ >= kShortTermSteps) {
    const double shortTerm = weightedSum(shortTermPower_, channels);
    shortTermPowers_.push_back(shortTerm);
    maxShortTermPower_ = std::max(maxShortTermPower_, shortTerm);
  }

  current_ = (current_ + 1) % kShortTermSteps;
  // The next slot still holds the oldest step of the window. Zeroing it in every ring makes that
  // step drop out even for a channel the next step does not cover.
  for (auto& ring : rings_) {
    ring[current_] = 0.0;
  }
}

// Channels are added, not averaged: two equal front channels measure about 3 dB above one.
double LoudnessMeter::weightedSum(const std::vector<double>& powers, std::uint32_t channels) const {
  double sum = 0.0;
  for (std::uint32_t j = 0; j < channels; ++j) {
    sum += channelWeights_[j] * powers[j];
  }
  return sum;
}

std::optional<double> LoudnessMeter::integratedLoudness() const {
  return gatedIntegratedLoudness(gatingBlockPowers_, mode_ == Mode::standards
                                                         ? BlockGating::exactPowers
                                                         : BlockGating::quantisedLoudness);
}

std::optional<double> LoudnessMeter::maxMomentaryLoudness() const {
  return loudnessOfMax(maxMomentaryPower_);
}

std::optional<double> LoudnessMeter::maxShortTermLoudness() const {
  return loudnessOfMax(maxShortTermPower_);
}

// The qualification is needed because the member's own name hides the free function.
double LoudnessMeter::loudnessRange() const { return tonalyx::loudnessRange(shortTermPowers_); }

}  // namespace tonalyx
