/*
 * Opens a file, reads it whole and hands the sample buffer to the caller, each step running only
 * if the one before it succeeded.
 */
#include "decode/decode_audio.h"

#include "core/log.h"
#include "decode/open_audio_file.h"
#include "decode/whole_file.h"

namespace tonalyx {

float* decodeAudioFile(const char* path, std::uint32_t* channels, std::uint32_t* sampleRate,
                       std::uint32_t* frames) noexcept {
  const OpenedAudio audio = openAudioFile(path);
  if (audio.status != OpenStatus::opened) {
    return nullptr;
  }
  std::optional<DecodedAudio> decoded = readWholeFile(*audio.reader);
  if (!decoded) {
    logMessage(audio.failureMessage);
    return nullptr;
  }
  if (!readingSucceeded(audio, decoded->frames)) {
    return nullptr;
  }

  if (channels != nullptr) {
    *channels = decoded->channels;
  }
  if (sampleRate != nullptr) {
    *sampleRate = decoded->sampleRate;
  }
  if (frames != nullptr) {
    *frames = static_cast<std::uint32_t>(decoded->frames);
  }
  // Without release() the buffer would be freed with `decoded` on return, as it is when the check
  // above fails.
  return decoded->samples.release();
}

}  // namespace tonalyx
