#include "key/detect_key.h"

#include <optional>

#include "core/file_path.h"
#include "core/log.h"
#include "decode/stream_audio_file.h"
#include "key/exception.h"
#include "key/key_stream.h"

namespace tonalyx {
namespace {

// Analyses the blocks as they are decoded. Once the analysis has failed,
// the rest of the file is still decoded, so that a damaged file reports its
// damage as before; only the opening maxSeconds are decoded at all.
class KeySink final : public BlockSink {
 public:
  explicit KeySink(std::uint32_t maxSeconds) : maxSeconds_(maxSeconds) {}

  std::uint64_t start(std::uint32_t channels, std::uint32_t sampleRate) override {
    channels_ = channels;
    try {
      // Throws for rates below 4348 Hz, whose decimation factor is 0, and
      // above 768 kHz.
      stream_.emplace(sampleRate);
    } catch (const keyfinder::Exception&) {
      stream_.reset();
    }
    // The product is exact in 64 bits.
    return maxSeconds_ == 0 ? kAllFrames : std::uint64_t{maxSeconds_} * sampleRate;
  }

  void add(const float* samples, std::size_t frames) override {
    if (!stream_) {
      return;
    }
    try {
      stream_->addInterleaved(samples, channels_, frames);
    } catch (const keyfinder::Exception&) {
      stream_.reset();
    }
  }

  std::int32_t result() {
    if (!stream_) {
      return -2;
    }
    return static_cast<std::int32_t>(stream_->finish());
  }

 private:
  std::uint32_t maxSeconds_;
  std::uint32_t channels_ = 0;
  std::optional<keyfinder::KeyStream> stream_;
};

}  // namespace

std::int32_t detectKeyOfFile(const char* path, std::uint32_t maxSeconds) {
  if (!pathExists(path)) {
    logMessage(messages::kFileNotFound);
    return -1;
  }
  KeySink sink(maxSeconds);
  if (streamAudioFile(path, sink) != OpenStatus::opened) {
    return -2;
  }
  return sink.result();
}

}  // namespace tonalyx
