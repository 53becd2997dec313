#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "key/chroma_stream.h"
#include "key/decimating_stream.h"
#include "key/key_code.h"

namespace tonalyx::keyfinder {

// The key of a recording that arrives as blocks of interleaved float frames:
// the library's one key pipeline. Each frame is mixed down to one channel as
// detectKey always has (a single-precision sum of the channels in order,
// divided by the channel count), or arrives mixed already (addMono); the mono
// signal is low-pass filtered and decimated, cut into spectral frames whose
// chroma is averaged, and the mean classified. Memory stays bounded whatever
// the recording's length.
class KeyStream {
 public:
  // Above this rate the analysis would spend its time and memory on
  // decimating content far beyond the notes it looks for; such a header is
  // damaged or the file is not music.
  static constexpr unsigned kMaxFrameRate = 768000;

  // Throws Exception when the rate is too low to analyse (see
  // decimationFactor) or above kMaxFrameRate.
  explicit KeyStream(unsigned frameRate);

  // Throws Exception when a frame's mean is not finite (a NaN or infinite
  // sample, or no channels) or a value derived from it is not.
  void addInterleaved(const float* samples, unsigned channels, std::size_t frames);

  // The same for a signal already mixed to one channel, as KeyFinder takes
  // it. Throws Exception when a sample is not finite.
  void addMono(std::span<const double> mono);

  // The best-matching key of everything added, or SILENCE.
  key_t finish();

  // finish() with the cosine similarity (0..1) between the recording's mean
  // chroma and the chosen key's profile; 0 for SILENCE.
  struct Estimate {
    key_t key;
    double similarity;
  };
  Estimate finishWithSimilarity();

 private:
  // Filters mono samples already known to be finite.
  void addChecked(std::span<const double> mono);

  unsigned factor_;
  std::optional<LowPassFilter> privateFilter_;
  const LowPassFilter& filter_;
  std::optional<ChromaKernel> privateKernel_;
  const ChromaKernel& kernel_;
  DecimatingStream decimating_;
  ChromaStream chroma_;
  // Working space, reused for every block.
  std::vector<double> decimated_;
};

}  // namespace tonalyx::keyfinder
