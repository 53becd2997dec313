#include "decode/open_audio_file.h"

#include <limits>

#include "core/file_path.h"
#include "core/log.h"
#include "decode/mp3_decoder.h"
#include "decode/wav_decoder.h"

namespace tonalyx {
namespace {

// A frame count that does not fit the 32-bit out-value would make callers
// misread the buffer, so such a file counts as undecodable.
constexpr std::uint64_t kMostFrames = std::numeric_limits<std::uint32_t>::max();

}  // namespace

OpenedAudio openAudioFile(const char* path, Mp3Samples mp3Samples) noexcept {
  OpenedAudio audio;
  if (!pathExists(path)) {
    logMessage(messages::kFileNotFound);
    audio.status = OpenStatus::notFound;
    return audio;
  }

  const std::string_view extension = fileExtension(path);
  if (extensionIs(extension, ".mp3")) {
    audio.reader = openMp3Reader(path, mp3Samples);
    audio.failureMessage = messages::kOpenMp3Error;
  } else if (extensionIs(extension, ".wav")) {
    audio.reader = openWavReader(path);
    audio.failureMessage = messages::kOpenWavError;
    // The WAV family announces its exact length: refuse what cannot be
    // reported before reading any of it.
    if (audio.reader && audio.reader->announcedFrames() > kMostFrames) {
      audio.reader.reset();
    }
  } else {
    audio.status = OpenStatus::unsupported;
    return audio;
  }

  if (!audio.reader) {
    logMessage(audio.failureMessage);
    audio.status = OpenStatus::failed;
    return audio;
  }
  audio.status = OpenStatus::opened;
  return audio;
}

bool readingSucceeded(const OpenedAudio& audio, std::uint64_t framesRead) noexcept {
  if (audio.reader->failed() || framesRead > kMostFrames) {
    logMessage(audio.failureMessage);
    return false;
  }
  return true;
}

}  // namespace tonalyx
