#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/large_buffer_allocator.h"

namespace tonalyx::keyfinder {

// Interleaved double-precision samples with their channel count and frame
// rate, as handed to the key finder. Samples are appended as zeros and then
// set one by one; every setter validates its argument.
class AudioData {
 public:
  void setChannels(unsigned channels);
  void setFrameRate(unsigned frameRate);
  // Appends `count` samples, each 0.
  void addToSampleCount(unsigned count);
  // Throws for an index past the end and for a NaN or infinite value.
  void setSample(unsigned index, double value);

  unsigned getChannels() const noexcept { return channels_; }
  unsigned getFrameRate() const noexcept { return frameRate_; }
  std::size_t getSampleCount() const noexcept { return samples_.size(); }
  // Whole frames only; a trailing partial frame does not count.
  std::size_t getFrameCount() const noexcept;
  double getSample(unsigned index) const;
  std::span<const double> samples() const noexcept { return samples_; }

 private:
  unsigned channels_ = 0;
  unsigned frameRate_ = 0;
  std::vector<double, LargeBufferAllocator<double>> samples_;
};

}  // namespace tonalyx::keyfinder
