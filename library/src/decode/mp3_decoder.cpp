#include "decode/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <memory>
#include <mutex>

#include "core/file_path.h"

namespace tonalyx {
namespace {

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const noexcept {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

constexpr float int16Scale = 1.0f / 32768.0f;

// A decoder that emits every frame as signed 16-bit at the stream's own rate
// and channel count, and prints nothing.
Mpg123Handle makeDecoder() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });

  int error = MPG123_OK;
  Mpg123Handle handle(mpg123_new(nullptr, &error));
  if (!handle) {
    return {};
  }
  mpg123_handle* h = handle.get();
  if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK ||
      mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) != MPG123_OK ||
      mpg123_format_none(h) != MPG123_OK) {
    return {};
  }
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (std::size_t i = 0; i < rateCount; ++i) {
    if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) {
      return {};
    }
  }
  return handle;
}

class Mp3Reader final : public BlockReader {
 public:
  Mp3Reader(UniqueFd fd, Mpg123Handle decoder) : fd_(std::move(fd)), decoder_(std::move(decoder)) {}

  // Decodes up to the stream's first format announcement, which sets the
  // layout. False when the stream ends, fails or yields audio before it.
  bool start() noexcept {
    for (;;) {
      off_t frameNumber = 0;
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int result = mpg123_decode_frame(decoder_.get(), &frameNumber, &audio, &bytes);
      if (result != MPG123_NEW_FORMAT) {
        return false;
      }
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      if (mpg123_getformat(decoder_.get(), &rate, &channels, &encoding) != MPG123_OK ||
          encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels <= 0) {
        return false;
      }
      rate_ = rate;
      channelCount_ = channels;
      setLayout(static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate));
      return true;
    }
  }

  std::uint64_t lengthHint() const noexcept override {
    const off_t frames = mpg123_length(decoder_.get());
    return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
  }

  std::size_t read(float* out, std::size_t maxFrames) noexcept override {
    const std::size_t wanted = maxFrames * channels();
    std::size_t written = 0;
    while (written < wanted) {
      if (pendingUsed_ < pendingCount_) {
        const std::size_t count = std::min(wanted - written, pendingCount_ - pendingUsed_);
        const std::int16_t* from = pending_ + pendingUsed_;
        for (std::size_t i = 0; i < count; ++i) {
          out[written + i] = static_cast<float>(from[i]) * int16Scale;
        }
        written += count;
        pendingUsed_ += count;
        continue;
      }
      if (ended() || !decodeNextFrame()) {
        break;
      }
    }
    return written / channels();
  }

 private:
  // Makes the next frame's samples pending. False once the stream is over.
  bool decodeNextFrame() noexcept {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(decoder_.get(), &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      // One stream is one layout; a change part-way makes the file unusable.
      if (mpg123_getformat(decoder_.get(), &rate, &channels, &encoding) != MPG123_OK ||
          encoding != MPG123_ENC_SIGNED_16 || rate != rate_ || channels != channelCount_) {
        failReading();
        return false;
      }
      return true;
    }
    if (result == MPG123_OK) {
      // The decoder's own buffer stays valid until the next decode call.
      pending_ = reinterpret_cast<const std::int16_t*>(audio);
      pendingCount_ = bytes / sizeof(std::int16_t);
      pendingUsed_ = 0;
      decodedSamples_ += pendingCount_;
      return true;
    }
    // The end, or damage: a damaged stream ends where decoding stops, and
    // what came before stands unless nothing did.
    if (decodedSamples_ == 0) {
      failReading();
    } else {
      endReading();
    }
    return false;
  }

  UniqueFd fd_;
  Mpg123Handle decoder_;
  long rate_ = 0;
  int channelCount_ = 0;
  const std::int16_t* pending_ = nullptr;
  std::size_t pendingCount_ = 0;
  std::size_t pendingUsed_ = 0;
  std::uint64_t decodedSamples_ = 0;
};

}  // namespace

std::unique_ptr<BlockReader> openMp3Reader(const char* path) noexcept {
  UniqueFd fd = openRegularFileForReading(path);
  if (!fd) {
    return nullptr;
  }
  Mpg123Handle decoder = makeDecoder();
  if (!decoder || mpg123_open_fd(decoder.get(), fd.get()) != MPG123_OK) {
    return nullptr;
  }
  try {
    auto reader = std::make_unique<Mp3Reader>(std::move(fd), std::move(decoder));
    if (!reader->start()) {
      return nullptr;
    }
    return reader;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tonalyx
