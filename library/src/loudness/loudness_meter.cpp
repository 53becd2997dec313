#include "loudness/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "loudness/k_weighting_coefficients.h"
#include "loudness/k_weighting_pass.h"

namespace tonalyx {
namespace {

constexpr double kLowestRate = 10.0;
// The 3-second ring holds at most 3 x rate samples per channel, and its
// length is kept as an int32.
constexpr double kHighestRate = std::numeric_limits<std::int32_t>::max() / 3;

// Keys only exist for blocks above -100 LUFS, so none lies below this one.
constexpr std::int32_t kLowestKey = -1000;
// keyPower() remembers values for keys up to this one (up to +500 LUFS);
// louder keys are computed each time.
constexpr std::int32_t kHighestCachedKey = 5000;

double loudnessOf(double power) { return 10.0 * std::log10(power) - 0.691; }

float loudnessOrNothing(double power) {
  if (power > 0.0) {
    return std::max(LoudnessMeter::kNotMeasured, static_cast<float>(loudnessOf(power)));
  }
  return LoudnessMeter::kNotMeasured;
}

// Files one block's loudness in a histogram and in its absolute-gate sums;
// gateOffset is how far below the mean loudness the relative gate lies.
void fileBlock(double power, double gateOffset, std::int32_t& count, double& sum, double& gate,
               std::map<std::int32_t, std::int32_t>& histogram) {
  const double loudness = loudnessOf(power);
  if (loudness > -70.0) {
    ++count;
    sum += power;
    gate = 10.0 * std::log10(sum / count) - gateOffset;
  }
  if (loudness > -100.0) {
    ++histogram[LoudnessMeter::histogramKey(loudness)];
  }
}

// The histogram can be integrated once the gate lies below its largest key.
bool gateBelowTop(const std::map<std::int32_t, std::int32_t>& histogram, double gate) {
  return !histogram.empty() && gate < histogram.rbegin()->first * 0.1;
}

}  // namespace

LoudnessMeter::LoudnessMeter()
    : shelfStage_(kShelfAt48k.b0, kShelfAt48k.b1, kShelfAt48k.b2, kShelfAt48k.a1, kShelfAt48k.a2),
      highPassStage_(kHighPassAt48k.b0, kHighPassAt48k.b1, kHighPassAt48k.b2, kHighPassAt48k.a1,
                     kHighPassAt48k.a2) {
  prepare(44100.0, 2, 512, 20);
}

bool LoudnessMeter::canMeasure(double sampleRate) {
  return sampleRate >= kLowestRate && sampleRate <= kHighestRate;
}

std::int32_t LoudnessMeter::histogramKey(double loudness) {
  const double tenths = 10.0 * loudness;
  constexpr double kTop = std::numeric_limits<std::int32_t>::max();
  constexpr double kBottom = std::numeric_limits<std::int32_t>::min();
  if (tenths >= kTop) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (tenths <= kBottom) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(tenths > 0.0 ? tenths + 0.5 : tenths - 0.5);
}

void LoudnessMeter::prepare(double sampleRate, std::int32_t channelCount,
                            std::int32_t /*expectedBlockSize*/, std::int32_t expectedRequestRate) {
  if (!canMeasure(sampleRate)) {
    throw std::invalid_argument("sample rate out of range");
  }
  if (channelCount < 0) {
    throw std::invalid_argument("negative channel count");
  }

  shelfStage_.prepare(sampleRate, channelCount);
  highPassStage_.prepare(sampleRate, channelCount);

  // Sub-blocks per second: the request rate rounded up to a multiple of 10,
  // then the first multiple of 10 from there that divides the rate; 10 when
  // none up to half the rate does. Wide arithmetic keeps any request rate
  // from overflowing.
  std::int64_t r = 10;
  if (expectedRequestRate >= 10) {
    r = (static_cast<std::int64_t>(expectedRequestRate) - 1) / 10 * 10 + 10;
  }
  const auto s = static_cast<std::int64_t>(static_cast<std::int32_t>(sampleRate));
  while (s % r != 0) {
    r += 10;
    if (static_cast<double>(r) > sampleRate / 2.0) {
      r = 10;
      break;
    }
  }

  subBlockCount_ = static_cast<std::int32_t>(3 * r);
  subBlockLength_ = static_cast<std::int32_t>(sampleRate / static_cast<double>(r));
  shortTermLength_ = subBlockCount_ * subBlockLength_;
  subBlocksPerStep_ = static_cast<std::int32_t>(0.1 * static_cast<double>(r));
  momentarySubBlocks_ = static_cast<std::int32_t>(0.4 * static_cast<double>(r));
  momentaryLength_ = momentarySubBlocks_ * subBlockLength_;

  currentSubBlock_ = 0;
  currentFill_ = 0;
  subBlocksSinceStep_ = 1;

  const auto channels = static_cast<std::size_t>(channelCount);
  subBlockSums_.assign(channels, std::vector<double>(static_cast<std::size_t>(subBlockCount_)));
  shortTermPower_.assign(channels, 0.0);
  momentaryPower_.assign(channels, 0.0);
  pieceSums_.assign(channels, 0.0);
  completedSums_.assign(channels, 0.0);
  channelWeights_.resize(channels);
  for (std::size_t k = 0; k < channels; ++k) {
    channelWeights_[k] = (k == 3 || k == 4) ? 1.41 : 1.0;
  }
  reset();
}

void LoudnessMeter::reset() {
  for (std::vector<double>& ring : subBlockSums_) {
    std::fill(ring.begin(), ring.end(), 0.0);
  }
  std::fill(shortTermPower_.begin(), shortTermPower_.end(), 0.0);
  std::fill(momentaryPower_.begin(), momentaryPower_.end(), 0.0);
  subBlocksSinceStep_ = 1;
  gatedBlockCount_ = 0;
  gatedPowerSum_ = 0.0;
  relativeGate_ = -70.0;
  rangeBlockCount_ = 0;
  rangePowerSum_ = 0.0;
  rangeRelativeGate_ = -70.0;
  blockHistogram_.clear();
  rangeHistogram_.clear();
  integrated_ = kNotMeasured;
  shortTerm_ = kNotMeasured;
  momentary_ = kNotMeasured;
  rangeLow_ = kNotMeasured;
  rangeHigh_ = kNotMeasured;
}

void LoudnessMeter::addInterleaved(const float* samples, std::uint32_t channelCount,
                                   std::uint32_t frameCount) {
  const auto channels =
      static_cast<std::uint32_t>(std::min<std::size_t>(channelCount, subBlockSums_.size()));

  // Wide sums: a frame count near the uint32 limit must not wrap around.
  if (static_cast<std::int64_t>(currentFill_) + frameCount < subBlockLength_) {
    sumIntoCurrentSubBlock(samples, channelCount, channels, frameCount);
    currentFill_ += static_cast<std::int32_t>(frameCount);
    return;
  }

  std::int64_t position = 0;
  for (;;) {
    const std::int64_t need = subBlockLength_ - currentFill_;
    const std::int64_t left = static_cast<std::int64_t>(frameCount) - position;
    const bool lastPiece = left < need;
    const std::int64_t take = lastPiece ? left : need;
    sumIntoCurrentSubBlock(samples + static_cast<std::size_t>(position) * channelCount,
                           channelCount, channels, static_cast<std::size_t>(take));
    currentFill_ += static_cast<std::int32_t>(take);
    if (lastPiece) {
      return;
    }
    completeSubBlock(channels);
    position += take;
    currentFill_ = 0;
  }
}

void LoudnessMeter::sumIntoCurrentSubBlock(const float* samples, std::uint32_t stride,
                                           std::uint32_t channels, std::size_t frameCount) {
  if (channels == 0 || frameCount == 0) {
    return;
  }
  const auto current = static_cast<std::size_t>(currentSubBlock_);
  for (std::uint32_t j = 0; j < channels; ++j) {
    pieceSums_[j] = subBlockSums_[j][current];
  }
  addKWeightedSquares(shelfStage_, highPassStage_, samples, stride, frameCount,
                      static_cast<std::int32_t>(channels), pieceSums_.data());
  for (std::uint32_t j = 0; j < channels; ++j) {
    subBlockSums_[j][current] = pieceSums_[j];
  }
}

void LoudnessMeter::completeSubBlock(std::uint32_t channels) {
  if (subBlockListener_) {
    for (std::uint32_t j = 0; j < channels; ++j) {
      completedSums_[j] = subBlockSums_[j][static_cast<std::size_t>(currentSubBlock_)];
    }
    subBlockListener_(std::span<const double>(completedSums_.data(), channels));
  }
  if (channels > 0) {
    for (std::uint32_t j = 0; j < channels; ++j) {
      const std::vector<double>& ring = subBlockSums_[j];
      double whole = 0.0;
      for (const double entry : ring) {
        whole += entry;
      }
      shortTermPower_[j] = whole / shortTermLength_;

      double recent = 0.0;
      std::int32_t index = currentSubBlock_;
      for (std::int32_t k = 0; k < momentarySubBlocks_; ++k) {
        recent += ring[static_cast<std::size_t>(index)];
        index = (index == 0 ? subBlockCount_ : index) - 1;
      }
      momentaryPower_[j] = recent / momentaryLength_;
    }
    shortTerm_ = loudnessOrNothing(weightedSum(shortTermPower_, channels));
    momentary_ = loudnessOrNothing(
        weightedSum(momentaryPower_, static_cast<std::uint32_t>(momentaryPower_.size())));
  }

  if (subBlocksSinceStep_ == subBlocksPerStep_) {
    subBlocksSinceStep_ = 1;
    runStep(channels);
  } else {
    ++subBlocksSinceStep_;
  }

  currentSubBlock_ = (currentSubBlock_ + 1) % subBlockCount_;
  for (std::uint32_t j = 0; j < channels; ++j) {
    subBlockSums_[j][static_cast<std::size_t>(currentSubBlock_)] = 0.0;
  }
}

double LoudnessMeter::weightedSum(const std::vector<double>& powers, std::uint32_t channels) const {
  double sum = 0.0;
  for (std::uint32_t j = 0; j < channels; ++j) {
    sum += channelWeights_[j] * powers[j];
  }
  return sum;
}

void LoudnessMeter::runStep(std::uint32_t channels) {
  fileBlock(weightedSum(momentaryPower_, channels), 10.691, gatedBlockCount_, gatedPowerSum_,
            relativeGate_, blockHistogram_);
  integrate();
  updateLoudnessRange(weightedSum(shortTermPower_, channels));
}

void LoudnessMeter::integrate() {
  if (!gateBelowTop(blockHistogram_, relativeGate_)) {
    return;
  }
  const auto start = static_cast<std::int32_t>(10.0 * relativeGate_);
  std::int64_t blocks = 0;
  double power = 0.0;
  for (auto entry = blockHistogram_.lower_bound(start); entry != blockHistogram_.end(); ++entry) {
    blocks += entry->second;
    power += entry->second * keyPower(entry->first);
  }
  integrated_ = blocks >= 1 ? static_cast<float>(loudnessOf(power / static_cast<double>(blocks)))
                            : kNotMeasured;
}

void LoudnessMeter::updateLoudnessRange(double shortTermSum) {
  fileBlock(shortTermSum, 20.691, rangeBlockCount_, rangePowerSum_, rangeRelativeGate_,
            rangeHistogram_);
  if (!gateBelowTop(rangeHistogram_, rangeRelativeGate_)) {
    return;
  }
  const auto start = static_cast<std::int32_t>(10.0 * rangeRelativeGate_);
  const auto first = rangeHistogram_.lower_bound(start);
  std::int64_t total = 0;
  for (auto entry = first; entry != rangeHistogram_.end(); ++entry) {
    total += entry->second;
  }

  std::int64_t running = 0;
  for (auto entry = first; entry != rangeHistogram_.end(); ++entry) {
    running += entry->second;
    if (static_cast<double>(running) >= 0.1 * static_cast<double>(total)) {
      rangeLow_ = static_cast<float>(entry->first / 10.0);
      break;
    }
  }
  running = 0;
  for (auto entry = rangeHistogram_.rbegin(); entry != rangeHistogram_.rend(); ++entry) {
    running += entry->second;
    if (static_cast<double>(running) >= 0.05 * static_cast<double>(total)) {
      rangeHigh_ = static_cast<float>(entry->first / 10.0);
      break;
    }
  }
}

double LoudnessMeter::keyPower(std::int32_t key) {
  const auto compute = [key] { return std::pow(10.0, (key * 0.1 + 0.691) * 0.1); };
  if (key < kLowestKey || key > kHighestCachedKey) {
    return compute();
  }
  const auto index = static_cast<std::size_t>(key - kLowestKey);
  if (index >= keyPowers_.size()) {
    keyPowers_.resize(index + 1, std::numeric_limits<double>::quiet_NaN());
  }
  double& cached = keyPowers_[index];
  if (std::isnan(cached)) {
    cached = compute();
  }
  return cached;
}

}  // namespace tonalyx
