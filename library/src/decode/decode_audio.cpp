#include "decode/decode_audio.h"

#include <limits>
#include <optional>

#include "core/file_path.h"
#include "core/log.h"
#include "decode/mp3_decoder.h"
#include "decode/wav_decoder.h"

namespace tonalyx {

float* decodeAudioFile(const char* path, std::uint32_t* channels, std::uint32_t* sampleRate,
                       std::uint32_t* frames) noexcept {
  if (!pathExists(path)) {
    logMessage(messages::fileNotFound);
    return nullptr;
  }

  const std::string_view extension = fileExtension(path);
  std::optional<DecodedAudio> decoded;
  const char* failureMessage = nullptr;
  if (extensionIs(extension, ".mp3")) {
    decoded = decodeMp3(path);
    failureMessage = messages::openMp3Error;
  } else if (extensionIs(extension, ".wav")) {
    decoded = decodeWav(path);
    failureMessage = messages::openWavError;
  } else {
    return nullptr;
  }

  // A frame count that does not fit the 32-bit out-value would make callers
  // misread the buffer, so such a file counts as undecodable.
  if (!decoded || decoded->frames > std::numeric_limits<std::uint32_t>::max()) {
    logMessage(failureMessage);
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
  return decoded->samples.release();
}

}  // namespace tonalyx
