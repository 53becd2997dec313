#include "key/key_stream.h"

#include <span>

#include "key/exception.h"
#include "key/finite_values.h"
#include "key/key_classifier.h"

namespace tonalyx::keyfinder {

namespace {

unsigned checkedFactor(unsigned frameRate) {
  if (frameRate > KeyStream::kMaxFrameRate) {
    throw Exception("frame rate too high to analyse");
  }
  const unsigned factor = decimationFactor(frameRate);
  if (factor == 0) {
    throw Exception("frame rate too low to analyse");
  }
  return factor;
}

// detectKey's mix-down: each frame's channels added in order into a float sum
// that starts at 0, divided by the channel count in float, and widened to
// double. Float, unlike KeyFinder's own double mix, because detectKey's key
// codes have always come from this arithmetic; unlike the encoder's float mix
// it takes any channel count and leaves the decoded samples as they are.
void meanOfChannelsInFloat(const float* samples, unsigned channels, std::span<double> mono) {
  const std::size_t frames = mono.size();
  // The sums start at 0 as below (which turns -0 into +0); dividing by 1 or
  // by 2 is exactly multiplying by 1 or by 0.5, which is cheaper.
  if (channels == 1) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      mono[frame] = static_cast<double>(0.0f + samples[frame]);
    }
  } else if (channels == 2) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const float sum = 0.0f + samples[2 * frame] + samples[2 * frame + 1];
      mono[frame] = static_cast<double>(sum * 0.5f);
    }
  } else {
    const float divisor = static_cast<float>(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const float* first = samples + frame * channels;
      float sum = 0.0f;
      for (unsigned channel = 0; channel < channels; ++channel) {
        sum += first[channel];
      }
      mono[frame] = static_cast<double>(sum / divisor);
    }
  }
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
  meanOfChannelsInFloat(samples, channels, mono_);
  addMono(mono_);
}

void KeyStream::addMono(std::span<const double> mono) {
  if (!allFinite(mono)) {
    throw Exception("sample is not finite");
  }
  decimated_.clear();
  decimating_.add(mono, decimated_);
  chroma_.add(decimated_);
}

key_t KeyStream::finish() { return finishWithSimilarity().key; }

KeyStream::Estimate KeyStream::finishWithSimilarity() {
  decimated_.clear();
  decimating_.finish(decimated_);
  chroma_.add(decimated_);
  const Chroma chroma = chroma_.finish();
  const key_t key = classify(chroma);
  return {key, key == SILENCE ? 0.0 : keyScore(chroma, key)};
}

}  // namespace tonalyx::keyfinder
