#include "decode/mp3_decoder.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/file_path.h"
#include "decode/buffered_input.h"

namespace tonalyx {
namespace {

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const noexcept {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

constexpr float kInt16Scale = 1.0f / 32768.0f;
constexpr int kMaxErrorsInARow = 64;
// No MPEG audio frame carries more than this many sample frames per byte of
// the file (a 1152-sample frame is at least 72 bytes long), so a length
// announced by a tag beyond it is not believed.
constexpr std::uint64_t kMaxFramesPerByte = 16;

int encodingOf(Mp3Samples samples) {
  return samples == Mp3Samples::Int16 ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32;
}

// A decoder that emits every frame in the chosen encoding at the stream's own
// rate and channel count, and prints nothing.
Mpg123Handle makeDecoder(Mp3Samples samples) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });

  int error = MPG123_OK;
  Mpg123Handle handle(mpg123_new(nullptr, &error));
  if (!handle) {
    return {};
  }
  mpg123_handle* h = handle.get();
  // Gapless decoding drops the encoder's delay and padding that the stream's
  // first frame states.
  const int gapless = samples == Mp3Samples::Int16 ? MPG123_REMOVE_FLAGS : MPG123_ADD_FLAGS;
  if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK ||
      mpg123_param(h, static_cast<mpg123_parms>(gapless), MPG123_GAPLESS, 0.0) != MPG123_OK ||
      mpg123_format_none(h) != MPG123_OK) {
    return {};
  }
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (std::size_t i = 0; i < rateCount; ++i) {
    if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, encodingOf(samples)) != MPG123_OK) {
      return {};
    }
  }
  return handle;
}

mpg123_ssize_t readInput(void* input, void* destination, std::size_t count) {
  return static_cast<BufferedInput*>(input)->read(destination, count);
}

off_t seekInput(void* input, off_t offset, int whence) {
  return static_cast<BufferedInput*>(input)->seek(offset, whence);
}

class Mp3Reader final : public BlockReader {
 public:
  Mp3Reader(std::unique_ptr<BufferedInput> input, Mpg123Handle decoder, Mp3Samples samples)
      : input_(std::move(input)), decoder_(std::move(decoder)), samples_(samples) {}

  // Decodes up to the stream's first format announcement, which sets the
  // layout. False when the stream ends or yields audio before it, or when
  // errors persist; the decoder resyncs past junk before it by itself.
  bool start() noexcept {
    int errorsInARow = 0;
    for (;;) {
      off_t frameNumber = 0;
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int result = mpg123_decode_frame(decoder_.get(), &frameNumber, &audio, &bytes);
      if (result == MPG123_NEW_FORMAT) {
        int encoding = 0;
        if (mpg123_getformat(decoder_.get(), &rate_, &channelCount_, &encoding) != MPG123_OK ||
            rate_ <= 0 || channelCount_ <= 0) {
          return false;
        }
        skipping_ = encoding != encodingOf(samples_);
        setLayout(static_cast<std::uint32_t>(channelCount_), static_cast<std::uint32_t>(rate_));
        return true;
      }
      if (result == MPG123_OK || result == MPG123_DONE || ++errorsInARow > kMaxErrorsInARow) {
        return false;
      }
    }
  }

  // The stream's announced length, but never beyond what a file of this size
  // can hold.
  std::uint64_t lengthHint() const noexcept override {
    struct stat status {};
    const off_t announced = mpg123_length(decoder_.get());
    if (announced <= 0 || ::fstat(input_->fd(), &status) != 0 || status.st_size <= 0) {
      return 0;
    }
    return std::min(static_cast<std::uint64_t>(announced),
                    static_cast<std::uint64_t>(status.st_size) * kMaxFramesPerByte);
  }

  std::size_t read(float* out, std::size_t maxFrames) noexcept override {
    const std::size_t wanted = maxFrames * channels();
    std::size_t written = 0;
    while (written < wanted) {
      if (pendingUsed_ < pendingCount_) {
        const std::size_t count = std::min(wanted - written, pendingCount_ - pendingUsed_);
        copyPending(out + written, count);
        written += count;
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
      if (mpg123_getformat(decoder_.get(), &rate, &channels, &encoding) != MPG123_OK) {
        failReading();
        return false;
      }
      // Frames of another rate or channel count (a stitched file, or junk
      // that happens to parse as a frame header) cannot join the stream; they
      // are skipped until the stream's own format comes back.
      skipping_ = rate != rate_ || channels != channelCount_ || encoding != encodingOf(samples_);
      return true;
    }
    if (result == MPG123_OK) {
      errorsInARow_ = 0;
      if (!skipping_) {
        pending_ = audio;
        pendingCount_ = bytes / sampleBytes();
        pendingUsed_ = 0;
        decodedSamples_ += pendingCount_;
      }
      return true;
    }
    // The decoder resyncs after damage by itself; an error that persists
    // ends the stream, and what came before stands.
    if (result != MPG123_DONE && ++errorsInARow_ <= kMaxErrorsInARow) {
      return true;
    }
    if (decodedSamples_ == 0) {
      failReading();
    } else {
      endReading();
    }
    return false;
  }

  std::size_t sampleBytes() const noexcept {
    return samples_ == Mp3Samples::Int16 ? sizeof(std::int16_t) : sizeof(float);
  }

  // Moves `count` pending samples to `out` as floats.
  void copyPending(float* out, std::size_t count) noexcept {
    const unsigned char* from = pending_ + pendingUsed_ * sampleBytes();
    if (samples_ == Mp3Samples::Float) {
      std::memcpy(out, from, count * sizeof(float));
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, from + i * sizeof sample, sizeof sample);
        out[i] = static_cast<float>(sample) * kInt16Scale;
      }
    }
    pendingUsed_ += count;
  }

  // Declared first, so that the decoder reading from it is closed before it.
  std::unique_ptr<BufferedInput> input_;
  Mpg123Handle decoder_;
  Mp3Samples samples_;
  long rate_ = 0;
  int channelCount_ = 0;
  bool skipping_ = false;
  int errorsInARow_ = 0;
  // The decoder's own buffer stays valid until the next decode call.
  const unsigned char* pending_ = nullptr;
  std::size_t pendingCount_ = 0;
  std::size_t pendingUsed_ = 0;
  std::uint64_t decodedSamples_ = 0;
};

}  // namespace

std::unique_ptr<BlockReader> openMp3Reader(const char* path, Mp3Samples samples) noexcept {
  UniqueFd fd = openRegularFileForReading(path);
  if (!fd) {
    return nullptr;
  }
  try {
    auto input = std::make_unique<BufferedInput>(std::move(fd));
    Mpg123Handle decoder = makeDecoder(samples);
    if (!decoder ||
        mpg123_replace_reader_handle(decoder.get(), readInput, seekInput, nullptr) != MPG123_OK ||
        mpg123_open_handle(decoder.get(), input.get()) != MPG123_OK) {
      return nullptr;
    }
    auto reader = std::make_unique<Mp3Reader>(std::move(input), std::move(decoder), samples);
    if (!reader->start()) {
      return nullptr;
    }
    return reader;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tonalyx
