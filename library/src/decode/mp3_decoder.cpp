#include "decode/mp3_decoder.h"

#include <mpg123.h>

#include <cstring>
#include <limits>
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
constexpr std::size_t samplesPerFrameMax = 1152 * 2;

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

// Interleaved float samples that grow by realloc, as the buffer handed to the
// caller must be released with free.
class GrowingSampleBuffer {
 public:
  bool reserve(std::size_t samples) {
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

  // Converts 16-bit samples and appends them, growing by half again when full.
  bool append(const std::int16_t* input, std::size_t count) {
    if (size_ + count > capacity_ && !reserve(std::max(size_ + count, capacity_ + capacity_ / 2))) {
      return false;
    }
    float* out = data_.get() + size_;
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<float>(input[i]) * int16Scale;
    }
    size_ += count;
    return true;
  }

  std::size_t size() const { return size_; }

  // Hands the samples over, trimmed to their size (one element at least).
  SampleBuffer take() {
    if (capacity_ > size_ + samplesPerFrameMax || !data_) {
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

}  // namespace

std::optional<DecodedAudio> decodeMp3(const char* path) noexcept {
  const UniqueFd fd = openRegularFileForReading(path);
  if (!fd) {
    return std::nullopt;
  }
  Mpg123Handle decoder = makeDecoder();
  if (!decoder || mpg123_open_fd(decoder.get(), fd.get()) != MPG123_OK) {
    return std::nullopt;
  }

  GrowingSampleBuffer samples;
  long rate = 0;
  int channels = 0;
  bool formatKnown = false;
  for (;;) {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(decoder.get(), &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0;
      int encoding = 0;
      if (mpg123_getformat(decoder.get(), &newRate, &newChannels, &encoding) != MPG123_OK ||
          encoding != MPG123_ENC_SIGNED_16) {
        return std::nullopt;
      }
      // One buffer cannot hold a stream whose layout changes part-way.
      if (formatKnown && (newRate != rate || newChannels != channels)) {
        return std::nullopt;
      }
      if (!formatKnown) {
        rate = newRate;
        channels = newChannels;
        formatKnown = true;
        // Size the buffer once from the stream's length where it is known.
        const off_t expectedFrames = mpg123_length(decoder.get());
        if (expectedFrames > 0 &&
            static_cast<std::uint64_t>(expectedFrames) < std::numeric_limits<std::size_t>::max() / 8) {
          samples.reserve(static_cast<std::size_t>(expectedFrames) * static_cast<std::size_t>(channels) +
                          samplesPerFrameMax);
        }
      }
    } else if (result == MPG123_OK) {
      if (!formatKnown) {
        return std::nullopt;
      }
      if (!samples.append(reinterpret_cast<const std::int16_t*>(audio), bytes / sizeof(std::int16_t))) {
        return std::nullopt;
      }
    } else if (result == MPG123_DONE) {
      break;
    } else {
      // A damaged stream ends where decoding stops; what came before stands.
      if (samples.size() == 0) {
        return std::nullopt;
      }
      break;
    }
  }

  if (!formatKnown || channels <= 0 || rate <= 0 || samples.size() == 0) {
    return std::nullopt;
  }
  DecodedAudio decoded;
  decoded.channels = static_cast<std::uint32_t>(channels);
  decoded.sampleRate = static_cast<std::uint32_t>(rate);
  decoded.frames = samples.size() / static_cast<std::size_t>(channels);
  decoded.samples = samples.take();
  if (!decoded.samples) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace tonalyx
