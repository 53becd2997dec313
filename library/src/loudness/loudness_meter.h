#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decode/channel_roles.h"
#include "loudness/block_gating.h"
#include "loudness/second_order_iir_filter.h"

namespace tonalyx {

// Loudness of a stream of interleaved float frames fed in blocks of any
// size: K-weighting, sums of squares in 100 ms steps, a 400 ms gating block
// and a 3-second short-term window at every step. From these: the
// integrated loudness, the maximum momentary and short-term loudness and the
// loudness range. The power of every gating block is kept (one double per
// 100 ms) so that several streams can be gated together (an album).
//
// Two modes share every step of the arithmetic but two:
// - standards: gating blocks only once a whole 400 ms window has been
//   measured, gated on their exact powers;
// - quantisedFromStart: what the library's intgLoudness export has always
//   returned. A gating block at every step from the first on, the missing
//   part of a young window counting as silence, and the blocks gated and
//   averaged as loudness values quantised to 0.1 LU (see BlockGating).
// The maxima and the loudness range only ever use whole windows.
class LoudnessMeter {
 public:
  enum class Mode { standards, quantisedFromStart };

  LoudnessMeter();

  // True for the sample rates prepare() accepts: from 10 Hz (below that a
  // step would hold no sample) up to the rate at which a 3-second window's
  // length still fits an int32.
  static bool canMeasure(double sampleRate);

  // Starts a new measurement; everything measured before is discarded.
  // Throws std::invalid_argument for a rate canMeasure() refuses or a
  // negative channel count. Channels are weighted by their roles as BS.1770
  // weighs them: surrounds 1.41, the LFE channel left out, every other
  // channel 1.0. Without roles (one for each channel), channels 3 and 4
  // count as the surrounds and every other channel as a front one.
  void prepare(double sampleRate, std::int32_t channelCount, Mode mode,
               std::span<const ChannelRole> roles = {});

  // Channels beyond the prepared count are ignored; with fewer, only the
  // given ones are measured. Frames of a step that is never completed do
  // not count.
  void addInterleaved(const float* samples, std::uint32_t channelCount, std::uint32_t frameCount);

  // Frames per step: a tenth of the rate, rounded down.
  std::size_t stepLength() const { return stepLength_; }

  // LUFS; nothing when no gating block passes the gates.
  std::optional<double> integratedLoudness() const;
  // LUFS; nothing until a whole window has been measured or while every
  // window was digital silence.
  std::optional<double> maxMomentaryLoudness() const;
  std::optional<double> maxShortTermLoudness() const;
  // LU; 0 for streams shorter than one short-term window.
  double loudnessRange() const;
  // Mean-square power (channel weighted) of each gating block, in order.
  const std::vector<double>& gatingBlockPowers() const { return gatingBlockPowers_; }

 private:
  static constexpr std::size_t kMomentarySteps = 4;
  static constexpr std::size_t kShortTermSteps = 30;

  void completeStep(std::uint32_t channels);
  double weightedSum(const std::vector<double>& powers, std::uint32_t channels) const;

  SecondOrderIIRFilter shelf_;
  SecondOrderIIRFilter highPass_;
  Mode mode_ = Mode::standards;
  std::size_t stepLength_ = 0;
  std::size_t stepFill_ = 0;
  std::vector<double> channelWeights_;
  // Per channel: the sums of squares of the last kShortTermSteps steps, a
  // ring whose entry `current_` is the step being filled.
  std::vector<std::array<double, kShortTermSteps>> rings_;
  std::size_t current_ = 0;
  std::size_t stepsDone_ = 0;
  // Per channel: the mean squares over the last 400 ms and the last 3 s.
  std::vector<double> momentaryPower_;
  std::vector<double> shortTermPower_;
  std::vector<double> stepSums_;
  double maxMomentaryPower_ = 0.0;
  double maxShortTermPower_ = 0.0;
  std::vector<double> gatingBlockPowers_;
  std::vector<double> shortTermPowers_;
};

}  // namespace tonalyx
