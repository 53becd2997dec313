#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decode/channel_roles.h"
#include "loudness/second_order_iir_filter.h"

namespace tonalyx {

// Loudness measures by the letter of the loudness standards, from a stream of
// interleaved float frames fed in blocks of any size: K-weighted power in
// 100 ms steps; the momentary loudness (400 ms window) and the short-term
// loudness (3 s window) at every step, and their maxima; the integrated
// loudness of the complete 400 ms gating blocks, gated on their exact powers;
// and the loudness range of the short-term values at every step (ten a
// second). It keeps the power of every gating block so that several streams
// can be gated together (an album).
class LoudnessStatistics {
 public:
  LoudnessStatistics();

  // Starts a new measurement. Throws std::invalid_argument for a rate below
  // 10 Hz (a step would hold no sample) or a negative channel count.
  // Channels are weighted by their roles as BS.1770 weighs them: surrounds
  // 1.41, the LFE channel left out, every other channel 1.0. Without roles
  // (one for each channel), channels 3 and 4 count as the surrounds.
  void prepare(double sampleRate, std::int32_t channelCount,
               std::span<const ChannelRole> roles = {});

  // Channels beyond the prepared count are ignored.
  void addInterleaved(const float* samples, std::uint32_t channelCount, std::uint32_t frameCount);

  // Instead of samples: one whole step given as the K-weighted sums of
  // squares of its channels, as LoudnessMeter hands them to its sub-block
  // listener when it was prepared for the same rate with a request rate of
  // at most 10 (its sub-blocks are then these steps). The results equal
  // those of addInterleaved on the same samples. Do not mix the two in one
  // measurement.
  void addStep(std::span<const double> channelSums);

  // Frames per step: a tenth of the rate, rounded down as the meter rounds
  // its sub-blocks.
  std::size_t stepLength() const { return stepLength_; }

  // LUFS; nothing until a whole window has been measured or while every
  // window was digital silence.
  std::optional<double> maxMomentaryLoudness() const;
  std::optional<double> maxShortTermLoudness() const;
  // LUFS; nothing when no complete gating block passes the gates.
  std::optional<double> integratedLoudness() const;
  // LU; 0 for streams shorter than one short-term window.
  double loudnessRange() const;
  // Mean-square power of each 400 ms gating block, one every 100 ms.
  const std::vector<double>& gatingBlockPowers() const { return gatingBlockPowers_; }

 private:
  void completeStep(std::span<const double> channelSums);

  SecondOrderIIRFilter shelf_;
  SecondOrderIIRFilter highPass_;
  std::size_t channelCount_ = 0;
  std::size_t stepLength_ = 0;
  std::size_t stepFill_ = 0;
  std::vector<double> channelWeights_;
  std::vector<double> channelSums_;
  // Weighted energy of the last steps, newest last, at most one short-term
  // window of them.
  std::vector<double> recentSteps_;
  std::size_t stepsDone_ = 0;
  double maxMomentaryPower_ = 0.0;
  double maxShortTermPower_ = 0.0;
  std::vector<double> gatingBlockPowers_;
  std::vector<double> shortTermPowers_;
};

}  // namespace tonalyx
