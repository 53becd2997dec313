#include "content_route.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>

#include "decode/mp3_decoder.h"
#include "decode/wav_decoder.h"

namespace cli {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

// FLAC and Ogg (Vorbis, Opus) through libsndfile, as floats with full scale 1.0.
class CompressedReader final : public tonalyx::BlockReader {
 public:
  CompressedReader(SNDFILE* file, const SF_INFO& info)
      : file_(file), announced_(static_cast<std::uint64_t>(info.frames)) {
    const auto channels = static_cast<std::size_t>(info.channels);
    setLayout(static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(info.samplerate));
    setChannelRoles((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC
                        ? tonalyx::flacChannelRoles(channels)
                        : tonalyx::vorbisChannelRoles(channels));
    if (announced_ == 0) {
      endReading();
    }
  }

  std::uint64_t lengthHint() const noexcept override { return announced_; }

  std::size_t read(float* out, std::size_t maxFrames) noexcept override {
    if (ended()) {
      return 0;
    }
    const sf_count_t got = sf_readf_float(file_.get(), out, static_cast<sf_count_t>(maxFrames));
    if (got < static_cast<sf_count_t>(maxFrames)) {
      // Compressed streams end where their data ends; an error is damage.
      if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        failReading();
      } else {
        endReading();
      }
    }
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

 private:
  std::unique_ptr<SNDFILE, SndfileCloser> file_;
  std::uint64_t announced_;
};

std::unique_ptr<tonalyx::BlockReader> openCompressed(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return nullptr;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if ((major != SF_FORMAT_FLAC && major != SF_FORMAT_OGG) || info.channels <= 0 ||
      info.samplerate <= 0) {
    sf_close(file);
    return nullptr;
  }
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  return std::make_unique<CompressedReader>(file, info);
}

bool startsWith(const std::array<char, 12>& head, const char* magic, std::size_t at = 0) {
  return std::memcmp(head.data() + at, magic, std::strlen(magic)) == 0;
}

bool endsWithIgnoringCase(const std::string& path, const std::string& suffix) {
  if (path.size() <= suffix.size()) {
    return false;
  }
  return std::equal(
      suffix.begin(), suffix.end(), path.end() - static_cast<long>(suffix.size()),
      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool isAudioFileName(const std::string& path) {
  static const std::array<const char*, 11> kExtensions = {
      ".wav", ".mp3", ".aif", ".aiff", ".aifc", ".w64", ".rf64", ".flac", ".ogg", ".oga", ".opus"};
  return std::any_of(kExtensions.begin(), kExtensions.end(),
                     [&](const char* extension) { return endsWithIgnoringCase(path, extension); });
}

tonalyx::OpenedAudio openForMeasuring(const std::string& path) {
  tonalyx::OpenedAudio audio = tonalyx::openAudioFile(path.c_str(), tonalyx::Mp3Samples::Float);
  if (audio.status != tonalyx::OpenStatus::unsupported) {
    return audio;
  }
  std::array<char, 12> head{};
  std::ifstream(path, std::ios::binary).read(head.data(), head.size());
  const bool wavFamily = startsWith(head, "RIFF") || startsWith(head, "RIFX") ||
                         startsWith(head, "RF64") || startsWith(head, "BW64") ||
                         startsWith(head, "riff") || startsWith(head, "FORM");
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  const bool mp3 = startsWith(head, "ID3") || (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0);
  if (wavFamily) {
    audio.reader = tonalyx::openWavReader(path.c_str());
  } else if (startsWith(head, "fLaC") || startsWith(head, "OggS")) {
    audio.reader = openCompressed(path);
  } else if (mp3) {
    audio.reader = tonalyx::openMp3Reader(path.c_str(), tonalyx::Mp3Samples::Float);
  }
  audio.status = audio.reader ? tonalyx::OpenStatus::opened : tonalyx::OpenStatus::failed;
  return audio;
}

}  // namespace cli
