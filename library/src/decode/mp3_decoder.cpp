#include "decode/mp3_decoder.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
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
constexpr int kMaxErrorsInARow = 64;
// No MPEG audio frame carries more than this many sample frames per byte of
// the file (a 1152-sample frame is at least 72 bytes long), so a length
// announced by a tag beyond it is not believed.
constexpr std::uint64_t kMaxFramesPerByte = 16;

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

// Sizes the buffer once from the stream's announced length, but never beyond
// what a file of this size can hold; the buffer grows if the guess was short.
void reserveForStream(GrowingSampleBuffer& samples, mpg123_handle* decoder, int fd, int channels) {
  struct stat status {};
  const off_t announced = mpg123_length(decoder);
  if (announced <= 0 || channels <= 0 || ::fstat(fd, &status) != 0 || status.st_size <= 0) {
    return;
  }
  const std::uint64_t frames =
      std::min(static_cast<std::uint64_t>(announced),
               static_cast<std::uint64_t>(status.st_size) * kMaxFramesPerByte);
  if (frames < std::numeric_limits<std::size_t>::max() / 8) {
    samples.reserve(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) +
                    samplesPerFrameMax);
  }
}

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
  // Frames of another rate or channel count (a stitched file, or junk that
  // happens to parse as a frame header) cannot share the buffer; they are
  // skipped until the stream's own format comes back.
  bool skipping = false;
  int errorsInARow = 0;
  for (;;) {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(decoder.get(), &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0;
      int encoding = 0;
      if (mpg123_getformat(decoder.get(), &newRate, &newChannels, &encoding) != MPG123_OK) {
        return std::nullopt;
      }
      if (!formatKnown) {
        rate = newRate;
        channels = newChannels;
        formatKnown = true;
        reserveForStream(samples, decoder.get(), fd.get(), channels);
      }
      skipping = newRate != rate || newChannels != channels || encoding != MPG123_ENC_SIGNED_16;
    } else if (result == MPG123_OK) {
      errorsInARow = 0;
      if (!formatKnown) {
        return std::nullopt;
      }
      const auto* pcm = reinterpret_cast<const std::int16_t*>(audio);
      if (!skipping && !samples.append(pcm, bytes / sizeof(std::int16_t))) {
        return std::nullopt;
      }
    } else if (result == MPG123_DONE) {
      break;
    } else if (++errorsInARow > kMaxErrorsInARow) {
      // The decoder resyncs after damage by itself; an error that persists
      // ends the stream, and what came before stands.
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
