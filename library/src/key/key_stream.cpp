/*
 * Runs each block of samples through the decimator into decimated_ and on to chroma_ at once, so
 * blocks must arrive in signal order, and finishing flushes both stages before the mean chroma is
 * classified.
 */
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

}  // namespace

// Members initialise in declaration order, so factor_ is known to be nonzero before it divides the
// rate, and each private optional exists before its cache may build into it.
KeyStream::KeyStream(unsigned frameRate)
    : factor_(checkedFactor(frameRate)),
      filter_(lowPassFilterFor(frameRate, privateFilter_)),
      kernel_(chromaKernelFor(frameRate / factor_, privateKernel_)),
      decimating_(filter_, factor_),
      chroma_(kernel_) {}

void KeyStream::addInterleaved(const float* samples, unsigned channels, std::size_t frames) {
  // The decimator appends, so outputs left from the previous block would be analysed twice.
  decimated_.clear();
  if (!decimating_.addInterleaved(samples, channels, frames, decimated_)) {
    throw Exception("sample is not finite");
  }
  chroma_.add(decimated_);
}

void KeyStream::addMono(std::span<const double> mono) {
  if (!allFinite(mono)) {
    throw Exception("sample is not finite");
  }
  addChecked(mono);
}

void KeyStream::addChecked(std::span<const double> mono) {
  decimated_.clear();
  decimating_.add(mono, decimated_);
  chroma_.add(decimated_);
}

key_t KeyStream::finish() { return finishWithSimilarity().key; }

KeyStream::Estimate KeyStream::finishWithSimilarity() {
  decimated_.clear();
  decimating_.finish(decimated_);
  // The filter's delayed last outputs must reach chroma_ before its mean is formed.
  chroma_.add(decimated_);
  const Chroma chroma = chroma_.finish();
  const key_t key = classify(chroma);
  // SILENCE is 24, outside the 0..23 that keyScore takes.
  return {key, key == SILENCE ? 0.0 : keyScore(chroma, key)};
}

}  // namespace tonalyx::keyfinder
