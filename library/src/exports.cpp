// The six C exports. Each one is a thin shell around the internal code:
// nothing thrown inside may leave it, so every export that calls code able to
// throw catches everything and returns its failure value; decodeAudio and
// freeAudio call only noexcept code. Null paths count as absent files.
#include "tonalyx.h"

#include <cstdlib>

#include "core/log.h"
#include "decode/decode_audio.h"
#include "encode/encode_audio.h"
#include "key/detect_key.h"
#include "loudness/integrated_loudness.h"

extern "C" {

TONALYX_API void setLogCallback(LogCallback callback) { tonalyx::installLogCallback(callback); }

TONALYX_API float* decodeAudio(const char* path, uint32_t* channels, uint32_t* sampleRate,
                               uint32_t* frames) {
  return tonalyx::decodeAudioFile(path, channels, sampleRate, frames);
}

TONALYX_API void freeAudio(float* samples) { std::free(samples); }

TONALYX_API int32_t detectKey(const char* path, uint32_t maxSeconds) {
  try {
    return tonalyx::detectKeyOfFile(path, maxSeconds);
  } catch (...) {
    return -2;
  }
}

TONALYX_API int32_t encodeAudio(const char* path) {
  if (path == nullptr) {
    tonalyx::logMessage(tonalyx::messages::kFileNotFound);
    return 1;
  }
  try {
    return tonalyx::encodeAudioFile(path);
  } catch (...) {
    return 1;
  }
}

TONALYX_API float intgLoudness(const char* path) {
  try {
    return tonalyx::integratedLoudnessOfFile(path);
  } catch (...) {
    return 0.0f;
  }
}

}  // extern "C"
