#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonalyx {

// Sample peak and true peak of a stream of interleaved float frames fed in
// blocks of any size. The true peak is the largest magnitude of the signal
// oversampled with a polyphase low-pass interpolator: 4x below 96 kHz, 2x
// below 192 kHz, none from 192 kHz up. Peaks are linear (full scale 1.0).
class TruePeakMeter {
 public:
  TruePeakMeter() = default;

  static int oversamplingFactor(double sampleRate);

  // Starts a new measurement. Throws std::invalid_argument for a rate that
  // is not positive or a negative channel count.
  void prepare(double sampleRate, std::int32_t channelCount);

  // Channels beyond the prepared count are ignored; prepared channels that
  // the frames lack count as silence.
  void addInterleaved(const float* samples, std::uint32_t channelCount, std::uint32_t frameCount);

  double samplePeak() const { return samplePeak_; }
  // Never below the sample peak.
  double truePeak() const { return truePeak_ > samplePeak_ ? truePeak_ : samplePeak_; }

 private:
  // Values of the frames an output reaches back to, before the newest.
  std::size_t historyValues() const;

  int factor_ = 1;
  std::size_t tapsPerPhase_ = 0;
  std::size_t channels_ = 0;
  // Interpolator taps, phase by phase; phase 0 returns the input samples
  // themselves and is not stored.
  std::vector<std::vector<float>> phaseTaps_;
  // The largest sum of absolute taps of any phase: no interpolated value
  // exceeds this times the largest input it is made of.
  float gainBound_ = 1.0f;
  // The frames are interpolated as they come, interleaved: an output weighs
  // inputs a whole number of frames apart. The window holds zeros, the last
  // tapsPerPhase_ - 1 frames of the previous block, this block, and zeros
  // again; the first zeros align the block with the runs of outputs, which
  // are skipped when the inputs they are made of are too small.
  std::vector<float> window_;
  std::size_t blockStart_ = 0;
  // The largest magnitude of each run's worth of the window.
  std::vector<float> chunkPeaks_;
  double samplePeak_ = 0.0;
  double truePeak_ = 0.0;
};

// 20 log10(peak); minus infinity for a peak of 0.
double peakDecibels(double linearPeak);

}  // namespace tonalyx
