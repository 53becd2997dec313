#include "decode/wav_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <limits>
#include <memory>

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

}  // namespace

std::optional<DecodedAudio> decodeWav(const char* path) noexcept {
  const UniqueFd fd = openRegularFileForReading(path);
  if (!fd || isCutShort(fd.get())) {
    return std::nullopt;
  }

  SF_INFO info{};
  // The descriptor stays ours; libsndfile must not close it.
  SndfileHandle file(sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE));
  if (!file || !isWavFamily(info.format) || info.channels <= 0 || info.samplerate <= 0 ||
      info.frames < 0) {
    return std::nullopt;
  }

  // Integers are scaled so that full scale is 1.0; floats pass unchanged and
  // nothing is clipped.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  sf_command(file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_FALSE);

  const auto frames = static_cast<std::uint64_t>(info.frames);
  const auto channels = static_cast<std::uint64_t>(info.channels);
  if (frames > std::numeric_limits<std::size_t>::max() / sizeof(float) / channels) {
    return std::nullopt;
  }
  SampleBuffer samples = allocateSamples(static_cast<std::size_t>(frames * channels));
  if (!samples) {
    return std::nullopt;
  }
  if (sf_readf_float(file.get(), samples.get(), info.frames) != info.frames) {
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
