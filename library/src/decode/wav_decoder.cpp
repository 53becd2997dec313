#include "decode/wav_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "core/file_path.h"
#include "decode/container_layout.h"

namespace tonalyx {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile takes the descriptor over and closes it with the file. It
// closes the descriptor of a failed open even when told to leave it open, so
// a descriptor kept here as well would be closed twice, and in a threaded
// host the second close can hit a file another thread has just opened under
// the same number.
// A failing open writes its message into a buffer libsndfile shares between
// all threads, so opens take turns. Reading an open file needs no lock.
SndfileHandle openSndfile(UniqueFd fd, SF_INFO& info) {
  static std::mutex openLock;
  const std::lock_guard lock(openLock);
  return SndfileHandle(sf_open_fd(fd.release(), SFM_READ, &info, SF_TRUE));
}

bool isWavFamily(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:    // RIFF and, big-endian, RIFX
    case SF_FORMAT_WAVEX:  // WAVE_FORMAT_EXTENSIBLE
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:  // AIFF and AIFC
      return true;
    default:
      return false;
  }
}

// MPEG audio inside a WAV: libsndfile hands it to a decoder of its own that
// prints to the console, so such files never reach it.
constexpr std::uint16_t kMpegTag = 0x0050;
constexpr std::uint16_t kMpegLayer3Tag = 0x0055;

// No sample format these containers carry packs more than a few samples
// into a byte; a frame count far beyond what the file's size allows is only
// believed once the frames have actually been read.
constexpr std::uint64_t kMaxSamplesPerFileByte = 8;

// The header's own fields, read before libsndfile sees the file: a damaged
// header would otherwise be quietly repaired.
bool headerIsUsable(const ContainerHeader& header) {
  if (header.cutShort) {
    return false;
  }
  if (header.formatTag == kMpegTag || header.formatTag == kMpegLayer3Tag) {
    return false;
  }
  // A rate below 1 Hz (NaN included) or beyond what libsndfile can carry.
  if (header.sampleRate &&
      !(*header.sampleRate >= 1.0 && *header.sampleRate <= std::numeric_limits<int>::max())) {
    return false;
  }
  return true;
}

// The layout a WAVE_FORMAT_EXTENSIBLE mask (or an AIFF/CAF channel layout)
// states; empty when the file states none.
std::vector<ChannelRole> statedChannelRoles(SNDFILE* file, std::uint32_t channels) {
  std::vector<int> map(channels);
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
    return {};
  }
  std::vector<ChannelRole> roles;
  for (const int position : map) {
    switch (position) {
      case SF_CHANNEL_MAP_LFE:
        roles.push_back(ChannelRole::LowFrequency);
        break;
      case SF_CHANNEL_MAP_REAR_CENTER:
      case SF_CHANNEL_MAP_REAR_LEFT:
      case SF_CHANNEL_MAP_REAR_RIGHT:
      case SF_CHANNEL_MAP_SIDE_LEFT:
      case SF_CHANNEL_MAP_SIDE_RIGHT:
        roles.push_back(ChannelRole::Surround);
        break;
      case SF_CHANNEL_MAP_INVALID:
        return {};
      default:
        roles.push_back(ChannelRole::Front);
        break;
    }
  }
  return roles;
}

class WavReader final : public BlockReader {
 public:
  WavReader(SndfileHandle file, const SF_INFO& info, std::uint64_t fileBytes)
      : file_(std::move(file)),
        announced_(static_cast<std::uint64_t>(info.frames)),
        remaining_(announced_) {
    const auto channels = static_cast<std::uint32_t>(info.channels);
    setLayout(channels, static_cast<std::uint32_t>(info.samplerate));
    setChannelRoles(statedChannelRoles(file_.get(), channels));
    const std::uint64_t plausibleSamples =
        std::max<std::uint64_t>(fileBytes, 1) * kMaxSamplesPerFileByte;
    plausible_ = std::min(announced_, plausibleSamples / channels);
    if (remaining_ == 0) {
      endReading();
    }
  }

  std::uint64_t lengthHint() const noexcept override { return plausible_; }
  std::uint64_t announcedFrames() const noexcept override { return announced_; }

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
  SndfileHandle file_;
  std::uint64_t announced_;
  std::uint64_t remaining_;
  std::uint64_t plausible_ = 0;
};

}  // namespace

std::unique_ptr<BlockReader> openWavReader(const char* path) noexcept {
  UniqueFd fd = openRegularFileForReading(path);
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) {
    return nullptr;
  }
  const std::optional<ContainerHeader> header = readContainerHeader(fd.get());
  if (!header || !headerIsUsable(*header)) {
    return nullptr;
  }

  SF_INFO info{};
  SndfileHandle file = openSndfile(std::move(fd), info);
  if (!file || !isWavFamily(info.format) || info.channels <= 0 || info.samplerate <= 0 ||
      info.frames < 0) {
    return nullptr;
  }
  // libsndfile decodes the frames an AIFF's sound data holds, even when its
  // COMM chunk announced more: that file is shorter than its header says.
  if (header->announcedFrames &&
      static_cast<std::uint64_t>(info.frames) < *header->announcedFrames) {
    return nullptr;
  }

  // Integers are scaled so that full scale is 1.0; floats pass unchanged and
  // nothing is clipped.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  sf_command(file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_FALSE);

  try {
    return std::make_unique<WavReader>(std::move(file), info,
                                       static_cast<std::uint64_t>(status.st_size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tonalyx
