#include "decode/whole_file.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tonalyx {
namespace {

// Room for one more MP3 frame of two channels; also the least room a read
// is given.
constexpr std::size_t kSlackSamples = 1152 * 2;

// Interleaved float samples that grow by realloc, as the buffer handed to the
// caller must be released with free.
class GrowingSampleBuffer {
 public:
  bool reserve(std::size_t samples) noexcept {
    if (samples <= capacity_) {
      return true;
    }
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
      return false;
    }
    auto* grown = static_cast<float*>(std::realloc(data_.get(), samples * sizeof(float)));
    if (grown == nullptr) {
      return false;
    }
    data_.release();
    data_.reset(grown);
    adviseSequentialFill(grown, samples * sizeof(float));
    capacity_ = samples;
    return true;
  }

  // Makes room for at least `samples` more, growing by half again when full.
  bool makeRoom(std::size_t samples) noexcept {
    if (capacity_ - size_ >= samples) {
      return true;
    }
    if (samples > std::numeric_limits<std::size_t>::max() - size_) {
      return false;
    }
    return reserve(std::max(size_ + samples, capacity_ + capacity_ / 2));
  }

  float* end() noexcept { return data_.get() + size_; }
  std::size_t room() const noexcept { return capacity_ - size_; }
  void grow(std::size_t samples) noexcept { size_ += samples; }
  std::size_t size() const noexcept { return size_; }

  // Hands the samples over, trimmed to their size (one element at least).
  SampleBuffer take() noexcept {
    if (capacity_ > size_ + kSlackSamples || !data_) {
      const std::size_t keep = size_ > 0 ? size_ : 1;
      if (auto* shrunk = static_cast<float*>(std::realloc(data_.get(), keep * sizeof(float)))) {
        data_.release();
        data_.reset(shrunk);
      } else if (!data_) {
        return {};
      }
    }
    return std::move(data_);
  }

 private:
  SampleBuffer data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads every frame. The buffer is sized once from the expected length and
// a frame's slack (a WAV file of plausible length is read in one go) and
// grows only when the stream turns out longer.
bool readAll(BlockReader& reader, GrowingSampleBuffer& samples) noexcept {
  const std::size_t channels = reader.channels();
  const std::uint64_t hint = reader.lengthHint();
  if (hint < std::numeric_limits<std::size_t>::max() / sizeof(float) / channels - kSlackSamples) {
    // A failure here is not fatal: the buffer can still grow as it fills.
    samples.reserve(static_cast<std::size_t>(hint) * channels + kSlackSamples);
  }
  while (!reader.ended()) {
    if (samples.room() < channels && !samples.makeRoom(kSlackSamples * channels)) {
      return false;
    }
    const std::size_t got = reader.read(samples.end(), samples.room() / channels);
    samples.grow(got * channels);
  }
  return true;
}

}  // namespace

std::optional<DecodedAudio> readWholeFile(BlockReader& reader) noexcept {
  GrowingSampleBuffer samples;
  if (!readAll(reader, samples) || reader.failed()) {
    return std::nullopt;
  }
  DecodedAudio decoded;
  decoded.channels = reader.channels();
  decoded.sampleRate = reader.sampleRate();
  decoded.frames = samples.size() / reader.channels();
  decoded.samples = samples.take();
  if (!decoded.samples) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace tonalyx
