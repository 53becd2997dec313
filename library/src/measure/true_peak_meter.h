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
  // The first values of the block after the history, in the window; the
  // last run of a block, after the values it reaches back to and followed
  // by zeros.
  const float* frontOf(const float* block, std::size_t values);
  const float* tailOf(const float* block, std::size_t values, std::size_t start);

  int factor_ = 1;
  std::size_t tapsPerPhase_ = 0;
  std::size_t channels_ = 0;
  // Interpolator taps, phase after phase, tapsPerPhase_ each; phase 0
  // returns the input samples themselves and is not stored.
  std::vector<float> phaseTaps_;
  // The largest sum of absolute taps of any phase: no interpolated value
  // exceeds this times the largest input it is made of.
  float gainBound_ = 1.0f;
  // The frames are interpolated as they come, interleaved: an output weighs
  // inputs a whole number of frames apart, and outputs are taken in runs,
  // skipped when the inputs they are made of are too small. The window
  // holds zeros and then the last tapsPerPhase_ - 1 frames of the previous
  // block, blockStart_ values in all (whole runs), and after them, for the
  // runs that reach back into those frames, the block's first values and
  // zeros. Other runs read the block itself; the last, when shorter, reads
  // tail_.
  std::vector<float> window_;
  std::size_t blockStart_ = 0;
  std::vector<float> tail_;
  // Frames given with another channel count, as measured.
  std::vector<float> remapped_;
  // The largest magnitude of each run's worth of the history and the block,
  // and of the inputs each run of the block is made of.
  std::vector<float> chunkPeaks_;
  std::vector<float> runReach_;
  double samplePeak_ = 0.0;
  double truePeak_ = 0.0;
};

// 20 log10(peak); minus infinity for a peak of 0.
double peakDecibels(double linearPeak);

}  // namespace tonalyx
