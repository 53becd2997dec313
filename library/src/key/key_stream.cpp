#include "key/key_stream.h"

#include <cmath>

#include "key/exception.h"
#include "key/key_classifier.h"

namespace tonalyx::keyfinder {

namespace {

unsigned checkedFactor(unsigned frameRate) {
  const unsigned factor = decimationFactor(frameRate);
  if (factor == 0) {
    throw Exception("frame rate too low to analyse");
  }
  return factor;
}

}  // namespace

KeyStream::KeyStream(unsigned frameRate)
    : factor_(checkedFactor(frameRate)),
      filter_(lowPassFilterFor(frameRate, privateFilter_)),
      kernel_(chromaKernelFor(frameRate / factor_, privateKernel_)),
      decimating_(filter_, factor_),
      chroma_(kernel_) {}

void KeyStream::addInterleaved(const float* samples, unsigned channels, std::size_t frames) {
  mono_.resize(frames);
  const float divisor = static_cast<float>(channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float* first = samples + frame * channels;
    float sum = 0.0f;
    for (unsigned channel = 0; channel < channels; ++channel) {
      sum += first[channel];
    }
    const auto mean = static_cast<double>(sum / divisor);
    if (!std::isfinite(mean)) {
      throw Exception("sample is not finite");
    }
    mono_[frame] = mean;
  }
  decimated_.clear();
  decimating_.add(mono_, decimated_);
  chroma_.add(decimated_);
}

key_t KeyStream::finish() {
  decimated_.clear();
  decimating_.finish(decimated_);
  chroma_.add(decimated_);
  return classify(chroma_.finish());
}

}  // namespace tonalyx::keyfinder
