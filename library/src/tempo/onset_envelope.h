#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tempo/spectrum_frames.h"

namespace tonalyx::tempo {

// The onset strength of a recording, about 170 values a second: the channels
// are mixed to one, averaged down to a rate near 16-32 kHz, and each hop
// yields the spectral flux of log-compressed power (the rise of every bin
// over the previous frame, summed), which peaks where notes and drums start.
class OnsetEnvelope {
 public:
  // Rates below this give frames too long to separate beats.
  static constexpr std::uint32_t kMinSampleRate = 4000;

  explicit OnsetEnvelope(std::uint32_t sampleRate);

  // Values per second of the envelope.
  double rate() const noexcept { return envelopeRate_; }

  // Adds interleaved frames; returns the envelope values they complete
  // (valid until the next call). Non-finite samples count as silence.
  std::span<const float> add(const float* samples, std::uint32_t channels, std::size_t frames);

 private:
  void addMono(float sample);
  void completeFrame();

  std::uint32_t decimation_;
  std::size_t hop_;
  std::size_t fluxBins_;
  double envelopeRate_;
  SpectrumFrames spectrum_;
  std::vector<float> frame_;  // the latest kFrameSize decimated samples
  std::size_t fresh_ = 0;     // samples since the last spectrum
  float sum_ = 0.0f;          // of the decimation's current group
  std::uint32_t grouped_ = 0;
  std::vector<float> power_;
  std::vector<float> previous_;
  std::vector<float> current_;
  bool havePrevious_ = false;
  std::vector<float> out_;
};

}  // namespace tonalyx::tempo
