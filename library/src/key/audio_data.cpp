/*
 * Stores the samples and their format for the key analysis, making each check before any change,
 * so a call rejected by one leaves the object as it was.
 */
#include "key/audio_data.h"

#include <cmath>

#include "key/exception.h"

namespace tonalyx::keyfinder {

void AudioData::setChannels(unsigned channels) {
  if (channels == 0) {
    throw Exception("channel count must be positive");
  }
  channels_ = channels;
}

void AudioData::setFrameRate(unsigned frameRate) {
  if (frameRate == 0) {
    throw Exception("frame rate must be positive");
  }
  frameRate_ = frameRate;
}

void AudioData::addToSampleCount(unsigned count) { samples_.resize(samples_.size() + count, 0.0); }

void AudioData::setSample(unsigned index, double value) {
  if (index >= samples_.size()) {
    throw Exception("sample index out of range");
  }
  if (!std::isfinite(value)) {
    throw Exception("sample is not finite");
  }
  samples_[index] = value;
}

// The channel count is 0 until it is set, which gives 0 frames instead of a division by zero; 7
// samples in 2 channels give 3 frames.
std::size_t AudioData::getFrameCount() const noexcept {
  return channels_ == 0 ? 0 : samples_.size() / channels_;
}

double AudioData::getSample(unsigned index) const {
  if (index >= samples_.size()) {
    throw Exception("sample index out of range");
  }
  return samples_[index];
}

}  // namespace tonalyx::keyfinder
