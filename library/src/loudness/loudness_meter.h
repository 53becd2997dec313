#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "loudness/second_order_iir_filter.h"

namespace tonalyx {

// Gated loudness of a stream of interleaved float frames fed in blocks of
// any size: K-weighting, 100 ms sub-blocks in a 3-second ring, a 400 ms
// gating block at every 100 ms step and a 0.1 LU histogram of their
// loudness from which the integrated loudness is recomputed at each step.
// Loudness values are in LUFS; -300 means nothing has been measured yet.
class LoudnessMeter {
 public:
  static constexpr float kNotMeasured = -300.0f;

  // Prepared for 44100 Hz, 2 channels and a request rate of 20.
  LoudnessMeter();

  // True for the sample rates prepare() accepts: from 10 Hz (below that a
  // sub-block would hold no sample) up to the rate at which the 3-second
  // ring length still fits an int32.
  static bool canMeasure(double sampleRate);

  // Starts a new measurement for a stream of that rate and channel count;
  // everything measured before is discarded. Throws std::invalid_argument
  // for a rate canMeasure() refuses or a negative channel count.
  // expectedBlockSize is accepted for interface compatibility; the meter
  // keeps no per-block working copy, so it has no effect.
  void prepare(double sampleRate, std::int32_t channelCount, std::int32_t expectedBlockSize,
               std::int32_t expectedRequestRate);

  // Measures frameCount frames of channelCount interleaved samples. Channels
  // beyond the prepared count are ignored; with fewer, only those given are
  // measured.
  void addInterleaved(const float* samples, std::uint32_t channelCount, std::uint32_t frameCount);

  // Called with the K-weighted sums of squares of each sub-block as it
  // completes, one per measured channel, so that other loudness measures can
  // share the meter's filtering. Kept across prepare() and reset().
  using SubBlockListener = std::function<void(std::span<const double> channelSums)>;
  void setSubBlockListener(SubBlockListener listener) { subBlockListener_ = std::move(listener); }

  // Clears the measurement (gates, histograms, ring sums and outputs).
  void reset();

  float integratedLoudness() const { return integrated_; }
  float shortTermLoudness() const { return shortTerm_; }
  float momentaryLoudness() const { return momentary_; }
  float loudnessRangeLow() const { return rangeLow_; }
  float loudnessRangeHigh() const { return rangeHigh_; }

  // The sub-block set-up chosen by prepare().
  std::int32_t subBlockCount() const { return subBlockCount_; }
  std::int32_t subBlockLength() const { return subBlockLength_; }
  std::int32_t subBlocksPerStep() const { return subBlocksPerStep_; }
  std::int32_t momentarySubBlocks() const { return momentarySubBlocks_; }
  const std::vector<double>& channelWeights() const { return channelWeights_; }
  const std::map<std::int32_t, std::int32_t>& blockHistogram() const { return blockHistogram_; }
  const std::vector<std::vector<double>>& subBlockSums() const { return subBlockSums_; }
  const std::vector<double>& shortTermPower() const { return shortTermPower_; }
  const std::vector<double>& momentaryPower() const { return momentaryPower_; }
  const SecondOrderIIRFilter& shelfStage() const { return shelfStage_; }
  const SecondOrderIIRFilter& highPassStage() const { return highPassStage_; }

  // The histogram key of a loudness: tenths of an LU, rounded half away from
  // zero. Saturates at the int32 range (an infinite loudness included).
  static std::int32_t histogramKey(double loudness);

 private:
  // Adds `frameCount` frames to the current sub-block of the first
  // `channels` channels.
  void sumIntoCurrentSubBlock(const float* samples, std::uint32_t stride, std::uint32_t channels,
                              std::size_t frameCount);
  void completeSubBlock(std::uint32_t channels);
  void runStep(std::uint32_t channels);
  void integrate();
  void updateLoudnessRange(double shortTermSum);
  double weightedSum(const std::vector<double>& powers, std::uint32_t channels) const;
  // 10^((key / 10 + 0.691) / 10), the power a histogram key stands for.
  double keyPower(std::int32_t key);

  SecondOrderIIRFilter shelfStage_;
  SecondOrderIIRFilter highPassStage_;
  std::int32_t subBlockCount_ = 0;
  std::int32_t subBlockLength_ = 0;
  std::int32_t shortTermLength_ = 0;
  std::int32_t momentarySubBlocks_ = 0;
  std::int32_t momentaryLength_ = 0;
  std::int32_t subBlocksPerStep_ = 0;
  std::int32_t subBlocksSinceStep_ = 1;
  std::vector<std::vector<double>> subBlockSums_;
  std::int32_t currentSubBlock_ = 0;
  std::int32_t currentFill_ = 0;
  std::vector<double> shortTermPower_;
  std::vector<double> momentaryPower_;
  std::vector<double> channelWeights_;
  std::int32_t gatedBlockCount_ = 0;
  double gatedPowerSum_ = 0.0;
  double relativeGate_ = -70.0;
  std::int32_t rangeBlockCount_ = 0;
  double rangePowerSum_ = 0.0;
  double rangeRelativeGate_ = -70.0;
  std::map<std::int32_t, std::int32_t> blockHistogram_;
  float integrated_ = kNotMeasured;
  float shortTerm_ = kNotMeasured;
  float momentary_ = kNotMeasured;
  std::map<std::int32_t, std::int32_t> rangeHistogram_;
  float rangeLow_ = kNotMeasured;
  float rangeHigh_ = kNotMeasured;

  // Working space: the current sub-block's running sums while a piece of a
  // block is being summed, and keyPower() values computed so far (NaN where
  // not yet), indexed by key - lowestKey.
  std::vector<double> pieceSums_;
  std::vector<double> keyPowers_;
  SubBlockListener subBlockListener_;
  std::vector<double> completedSums_;
};

}  // namespace tonalyx
