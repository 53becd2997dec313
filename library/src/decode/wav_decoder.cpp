#include "decode/wav_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include "core/file_path.h"
#include "decode/container_layout.h"

namespace tonalyx {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// A failing open writes its message into a buffer libsndfile shares between
// all threads, so opens take turns. Reading an open file needs no lock.
SndfileHandle openSndfile(int fd, SF_INFO& info) {
  static std::mutex openLock;
  const std::lock_guard lock(openLock);
  // The descriptor stays ours; libsndfile must not close it.
  return SndfileHandle(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
}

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

// MPEG audio inside a WAV: libsndfile hands it to a decoder of its own that
// prints to the console, so such files never reach it.
constexpr std::uint16_t kMpegTag = 0x0050;
constexpr std::uint16_t kMpegLayer3Tag = 0x0055;

// No sample format these containers carry packs more than a few samples
// into a byte; a frame count far beyond what the file's size allows is only
// believed once the frames have actually been read.
constexpr std::uint64_t kMaxSamplesPerFileByte = 8;
constexpr std::uint64_t kReadBlockFrames = 65536;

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
  if (header.sampleRate && !(*header.sampleRate >= 1.0 &&
                             *header.sampleRate <= std::numeric_limits<int>::max())) {
    return false;
  }
  return true;
}

// Reads exactly `frames` frames. Room is reserved up front only as far as the
// file's size makes plausible, and grows as frames really arrive.
SampleBuffer readAllFrames(SNDFILE* file, std::uint64_t frames, std::uint64_t channels,
                           std::uint64_t fileBytes) {
  if (frames > std::numeric_limits<std::size_t>::max() / sizeof(float) / channels) {
    return {};
  }
  const std::uint64_t total = frames * channels;
  std::uint64_t capacity =
      std::min(total, std::max<std::uint64_t>(fileBytes, 1) * kMaxSamplesPerFileByte);
  SampleBuffer samples = allocateSamples(static_cast<std::size_t>(capacity));
  for (std::uint64_t done = 0; samples && done < frames;) {
    const std::uint64_t block = std::min<std::uint64_t>(frames - done, kReadBlockFrames);
    const std::uint64_t needed = (done + block) * channels;
    if (needed > capacity) {
      capacity = std::min(total, std::max(capacity * 2, needed));
      auto* grown = static_cast<float*>(std::realloc(samples.get(), capacity * sizeof(float)));
      if (grown == nullptr) {
        return {};
      }
      samples.release();
      samples.reset(grown);
    }
    const auto count = static_cast<sf_count_t>(block);
    if (sf_readf_float(file, samples.get() + done * channels, count) != count) {
      return {};
    }
    done += block;
  }
  return samples;
}

}  // namespace

std::optional<DecodedAudio> decodeWav(const char* path) noexcept {
  const UniqueFd fd = openRegularFileForReading(path);
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) {
    return std::nullopt;
  }
  const std::optional<ContainerHeader> header = readContainerHeader(fd.get());
  if (!header || !headerIsUsable(*header)) {
    return std::nullopt;
  }

  SF_INFO info{};
  SndfileHandle file = openSndfile(fd.get(), info);
  if (!file || !isWavFamily(info.format) || info.channels <= 0 || info.samplerate <= 0 ||
      info.frames < 0) {
    return std::nullopt;
  }
  // libsndfile decodes the frames an AIFF's sound data holds, even when its
  // COMM chunk announced more: that file is shorter than its header says.
  if (header->announcedFrames &&
      static_cast<std::uint64_t>(info.frames) < *header->announcedFrames) {
    return std::nullopt;
  }

  // Integers are scaled so that full scale is 1.0; floats pass unchanged and
  // nothing is clipped.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  sf_command(file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_FALSE);

  const auto frames = static_cast<std::uint64_t>(info.frames);
  const auto channels = static_cast<std::uint64_t>(info.channels);
  SampleBuffer samples =
      readAllFrames(file.get(), frames, channels, static_cast<std::uint64_t>(status.st_size));
  if (!samples) {
    return std::nullopt;
  }

  DecodedAudio decoded;
  decoded.samples = std::move(samples);
  decoded.channels = static_cast<std::uint32_t>(info.channels);
  decoded.sampleRate = static_cast<std::uint32_t>(info.samplerate);
  decoded.frames = frames;
  return decoded;
}

}  // namespace tonalyx
