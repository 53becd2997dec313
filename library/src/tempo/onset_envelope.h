#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonalyx::tempo {

// The onset strength of a recording, about 86 values a second, made as
// cheaply as the analysis pass allows: the channels are mixed to one and
// averaged down to about 11 kHz, and each hop yields the energy flux of
// three bands (the whole signal, its lows and its first difference, which
// weighs the highs): the rise of each band's log energy over the previous
// hop, summed. Kicks, snares, hats and note attacks all raise one of them.
class OnsetEnvelope {
 public:
  // Rates below this give hops too long to separate beats.
  static constexpr std::uint32_t kMinSampleRate = 4000;

  explicit OnsetEnvelope(std::uint32_t sampleRate);

  // Values per second of the envelope.
  double rate() const noexcept { return envelopeRate_; }

  // Adds interleaved frames; returns the envelope values they complete
  // (valid until the next call). A group of frames holding a non-finite
  // sample counts as silence.
  std::span<const float> add(const float* samples, std::uint32_t channels, std::size_t frames);

 private:
  void decimate(const float* samples, std::uint32_t channels, std::size_t frames);
  void measureHops();
  void completeHop();

  std::uint32_t decimation_;
  std::size_t hop_;
  std::size_t lowGroup_;
  double envelopeRate_;
  // Working space: the block mixed to one channel and decimated.
  std::vector<float> decimated_;
  std::size_t decimatedCount_ = 0;
  std::vector<float> lowSums_;
  // The samples of a decimation group a block ended inside.
  std::vector<float> carried_;
  // The hop in progress: samples in it, and each band's energy so far.
  std::size_t hopFill_ = 0;
  float previous_ = 0.0f;
  std::array<float, 3> energies_{};
  std::array<float, 3> previousLevels_{};
  bool havePrevious_ = false;
  std::vector<float> out_;
};

}  // namespace tonalyx::tempo
