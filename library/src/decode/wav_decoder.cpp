#include "decode/wav_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "core/file_path.h"
#include "decode/container_layout.h"

namespace tonalyx {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

bool isWavFamily(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:    // RIFF and, big-endian, RIFX
    case SF_FORMAT_WAVEX:  // WAVE_FORMAT_EXTENSIBLE
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:   // AIFF and AIFC
      return true;
    default:
      return false;
  }
}

bool isCutShort(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return true;
  }
  const auto dataEnd = announcedDataEnd(fd);
  return dataEnd && *dataEnd > static_cast<std::uint64_t>(status.st_size);
}

class WavReader final : public BlockReader {
 public:
  WavReader(UniqueFd fd, SndfileHandle file, const SF_INFO& info)
      : fd_(std::move(fd)), file_(std::move(file)), remaining_(static_cast<std::uint64_t>(info.frames)) {
    setLayout(static_cast<std::uint32_t>(info.channels), static_cast<std::uint32_t>(info.samplerate));
    announced_ = remaining_;
    if (remaining_ == 0) {
      endReading();
    }
  }

  std::uint64_t lengthHint() const noexcept override { return announced_; }

  std::size_t read(float* out, std::size_t maxFrames) noexcept override {
    if (ended()) {
      return 0;
    }
    const auto wanted = static_cast<sf_count_t>(std::min<std::uint64_t>(maxFrames, remaining_));
    const sf_count_t got = sf_readf_float(file_.get(), out, wanted);
    if (got != wanted) {
      // Fewer frames than the header announces: the file is damaged.
      failReading();
      return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    remaining_ -= static_cast<std::uint64_t>(got);
    if (remaining_ == 0) {
      endReading();
    }
    return static_cast<std::size_t>(got);
  }

 private:
  UniqueFd fd_;
  SndfileHandle file_;
  std::uint64_t announced_ = 0;
  std::uint64_t remaining_ = 0;
};

}  // namespace

std::unique_ptr<BlockReader> openWavReader(const char* path) noexcept {
  UniqueFd fd = openRegularFileForReading(path);
  if (!fd || isCutShort(fd.get())) {
    return nullptr;
  }

  SF_INFO info{};
  // The descriptor stays ours; libsndfile must not close it.
  SndfileHandle file(sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE));
  if (!file || !isWavFamily(info.format) || info.channels <= 0 || info.samplerate <= 0 ||
      info.frames < 0) {
    return nullptr;
  }

  // Integers are scaled so that full scale is 1.0; floats pass unchanged and
  // nothing is clipped.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  sf_command(file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_FALSE);

  try {
    return std::make_unique<WavReader>(std::move(fd), std::move(file), info);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tonalyx
