#include "decode/compressed_reader.h"

#include <sndfile.h>

#include <new>

namespace tonalyx {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

class CompressedReader final : public BlockReader {
 public:
  CompressedReader(SndfileHandle file, const SF_INFO& info)
      : file_(std::move(file)), announced_(static_cast<std::uint64_t>(info.frames)) {
    const auto channels = static_cast<std::size_t>(info.channels);
    setLayout(static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(info.samplerate));
    // Opus follows the Vorbis channel order.
    setChannelRoles((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC
                        ? flacChannelRoles(channels)
                        : vorbisChannelRoles(channels));
    if (announced_ == 0) {
      endReading();
    }
  }

  std::uint64_t lengthHint() const noexcept override { return announced_; }

  std::size_t read(float* out, std::size_t maxFrames) noexcept override {
    std::size_t done = 0;
    while (!ended() && done < maxFrames) {
      const sf_count_t got = sf_readf_float(file_.get(), out + done * channels(),
                                            static_cast<sf_count_t>(maxFrames - done));
      if (got > 0) {
        // A short read may carry an error that the decoder gets past: the
        // Opus decoder stops a read at some page boundaries of real files
        // and goes on with the next one.
        done += static_cast<std::size_t>(got);
        continue;
      }
      // Nothing more: the stream's end, or damage it cannot get past.
      if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        failReading();
      } else {
        endReading();
      }
    }
    return done;
  }

 private:
  SndfileHandle file_;
  std::uint64_t announced_;
};

}  // namespace

std::unique_ptr<BlockReader> openCompressedReader(const char* path) noexcept {
  SF_INFO info{};
  SndfileHandle file(sf_open(path, SFM_READ, &info));
  if (!file) {
    return nullptr;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if ((major != SF_FORMAT_FLAC && major != SF_FORMAT_OGG) || info.channels <= 0 ||
      info.samplerate <= 0) {
    return nullptr;
  }
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  try {
    return std::make_unique<CompressedReader>(std::move(file), info);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tonalyx
