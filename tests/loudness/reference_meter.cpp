/*
 * Computes loudness in separate full passes: copy each channel out, filter it twice, square it,
 * then add the squares into a ring of sub-block sums. Each completed sub-block refreshes the
 * window powers, and every tenth of a second step() puts the momentary power through the gate and
 * histogram that give the integrated loudness. Filter state, ring position and partial sub-block
 * carry over between calls, so a programme may arrive in pieces.
 */
#include "reference_meter.h"

#include <cmath>

#include "loudness/second_order_iir_filter.h"

namespace loudness_test {
namespace {

using tonalyx::SecondOrderIIRFilter;

// The coefficients come from the real filter, so a mismatch with the real meter points to the
// processing and not to the derivation. The braces fill Stage in declaration order, with both
// delays at zero.
template <typename Stage>
Stage stageFor(SecondOrderIIRFilter filter, double rate, int channels) {
  filter.prepare(rate, channels);
  const auto& c = filter.coefficients();
  return {
      c.b0, c.b1, c.b2, c.a1, c.a2, std::vector<double>(channels), std::vector<double>(channels)};
}

template <typename Stage>
void runStage(Stage& stage, std::vector<float>& samples, std::size_t channel) {
  for (float& sample : samples) {
    const double x = sample;
    const double w = x - stage.a1 * stage.z1[channel] - stage.a2 * stage.z2[channel];
    const double y = stage.b0 * w + stage.b1 * stage.z1[channel] + stage.b2 * stage.z2[channel];
    stage.z2[channel] = stage.z1[channel];
    stage.z1[channel] = w;
    // Only the output is flushed to zero; the delays keep the unflushed w, so later samples are
    // not disturbed.
    sample = (y > 1e-8 || y < -1e-8) ? static_cast<float>(y) : 0.0f;
  }
}

}  // namespace

ReferenceMeter::ReferenceMeter(double sampleRate, int channels, int requestRate)
    : shelf_(stageFor<Stage>({1.53512485958697, -2.69169618940638, 1.19839281085285,
                              -1.69065929318241, 0.73248077421585},
                             sampleRate, channels)),
      highPass_(stageFor<Stage>({1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621}, sampleRate,
                                channels)),
      channels_(static_cast<std::uint32_t>(channels)) {
  // Rounds up to a multiple of ten: 1 gives 10, 11 gives 20 and 20 stays 20.
  int r = requestRate < 10 ? 10 : (requestRate - 1) / 10 * 10 + 10;
  const int s = static_cast<int>(sampleRate);
  // Looks for a sub-block rate that divides the sample rate: at 48000 Hz, 70 moves on to 80. No
  // multiple of ten divides 11025, so there r falls back to 10 and the length 1102.5 is cut to
  // 1102.
  while (s % r != 0) {
    r += 10;
    if (r > sampleRate / 2) {
      r = 10;
      break;
    }
  }
  // With r = 10 this makes 30 sub-blocks in the ring, one per step and four in the momentary
  // window.
  subBlockCount_ = 3 * r;
  subBlockLength_ = static_cast<int>(sampleRate / r);
  subBlocksPerStep_ = static_cast<int>(0.1 * r);
  momentarySubBlocks_ = static_cast<int>(0.4 * r);
  rings.assign(channels_, std::vector<double>(static_cast<std::size_t>(subBlockCount_), 0.0));
  shortTermPower.assign(channels_, 0.0);
  momentaryPower.assign(channels_, 0.0);
  for (std::uint32_t k = 0; k < channels_; ++k) {
    weights_.push_back(k == 3 || k == 4 ? 1.41 : 1.0);
  }
}

void ReferenceMeter::addInterleaved(const float* samples, std::uint32_t channels,
                                    std::uint32_t frames) {
  std::vector<std::vector<float>> scratch(channels, std::vector<float>(frames));
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (std::uint32_t j = 0; j < channels; ++j) {
      scratch[j][i] = samples[j + i * channels];
    }
  }
  const std::uint32_t n = std::min(channels, channels_);
  for (std::uint32_t j = 0; j < n; ++j) {
    runStage(shelf_, scratch[j], j);
  }
  for (std::uint32_t j = 0; j < n; ++j) {
    runStage(highPass_, scratch[j], j);
  }
  for (auto& channel : scratch) {
    for (float& sample : channel) {
      // The square is rounded to float before it joins a double sum; squaring in double would
      // change the last bits.
      sample = sample * sample;
    }
  }

  std::uint32_t p = 0;
  while (true) {
    const std::uint32_t need = static_cast<std::uint32_t>(subBlockLength_ - fill_);
    // Strictly less, so a call ending exactly on a boundary completes its sub-block, then goes
    // round once more with nothing to take and returns.
    const bool last = frames - p < need;
    const std::uint32_t take = last ? frames - p : need;
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::uint32_t i = p; i < p + take; ++i) {
        rings[j][static_cast<std::size_t>(current_)] += scratch[j][i];
      }
    }
    fill_ += static_cast<int>(take);
    if (last) {
      return;
    }
    completeSubBlock(n);
    p += take;
    fill_ = 0;
  }
}

void ReferenceMeter::completeSubBlock(std::uint32_t n) {
  const auto loudness = [](double power) {
    return power > 0.0 ? std::max(-300.0f, static_cast<float>(10 * std::log10(power) - 0.691))
                       : -300.0f;
  };
  if (n > 0) {
    double shortTermSum = 0.0;
    for (std::uint32_t j = 0; j < n; ++j) {
      double whole = 0.0;
      for (int k = 0; k < subBlockCount_; ++k) {
        whole += rings[j][static_cast<std::size_t>(k)];
      }
      // Divides by the whole window even while the ring is still filling, so early readings ramp
      // up from silence.
      shortTermPower[j] = whole / (subBlockCount_ * subBlockLength_);
      double recent = 0.0;
      for (int k = 0; k < momentarySubBlocks_; ++k) {
        // Walks back from the newest slot; adding the count keeps the index positive: slot 1 with
        // k = 3 of 30 gives 28.
        const int index = (current_ - k + subBlockCount_) % subBlockCount_;
        recent += rings[j][static_cast<std::size_t>(index)];
      }
      momentaryPower[j] = recent / (momentarySubBlocks_ * subBlockLength_);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
      shortTermSum += weights_[j] * shortTermPower[j];
    }
    double momentarySum = 0.0;
    for (std::uint32_t j = 0; j < channels_; ++j) {
      momentarySum += weights_[j] * momentaryPower[j];
    }
    shortTerm = loudness(shortTermSum);
    momentary = loudness(momentarySum);
  }
  // The counter starts at 1, so with 8 sub-blocks per step the eighth one triggers it.
  if (subBlocksSinceStep_ == subBlocksPerStep_) {
    subBlocksSinceStep_ = 1;
    step(n);
  } else {
    ++subBlocksSinceStep_;
  }
  // Moves on only after the sums above have used the current slot. The next slot holds the oldest
  // sub-block and must be cleared before new samples are added.
  current_ = (current_ + 1) % subBlockCount_;
  for (std::uint32_t j = 0; j < n; ++j) {
    rings[j][static_cast<std::size_t>(current_)] = 0.0;
  }
}

void ReferenceMeter::step(std::uint32_t n) {
  double power = 0.0;
  for (std::uint32_t j = 0; j < n; ++j) {
    power += weights_[j] * momentaryPower[j];
  }
  // Zero power gives minus infinity, which fails both thresholds below, so silence enters neither
  // the gate nor the histogram.
  const double block = 10 * std::log10(power) - 0.691;
  if (block > -70) {
    ++gatedCount_;
    gatedSum_ += power;
    // The gate lies 10 below the mean loudness of the blocks above -70, hence 0.691 + 10.
    gate_ = 10 * std::log10(gatedSum_ / gatedCount_) - 10.691;
  }
  if (block > -100) {
    // The cast truncates, so adding or subtracting a half rounds away from zero: -23.06 becomes
    // -231.
    const int key =
        10 * block > 0 ? static_cast<int>(10 * block + 0.5) : static_cast<int>(10 * block - 0.5);
    ++histogram_[key];
  }
  // Unless the gate lies below the loudest key, integrated keeps its last value: with only -85
  // blocks the gate stays at -70 and the reading at -300.
  if (!histogram_.empty() && gate_ < histogram_.rbegin()->first * 0.1) {
    // Truncates toward zero: a gate of -33.47 starts the count at key -334.
    const int start = static_cast<int>(10 * gate_);
    int count = 0;
    double energy = 0.0;
    for (const auto& [key, blocks] : histogram_) {
      if (key >= start) {
        count += blocks;
        // Turns a key back into power, so all blocks sharing a key count alike: -230 stands for
        // about 0.0059.
        energy += blocks * std::pow(10.0, (key * 0.1 + 0.691) * 0.1);
      }
    }
    integrated = count >= 1 ? static_cast<float>(10 * std::log10(energy / count) - 0.691) : -300.0f;
  }
}

}  // namespace loudness_test
