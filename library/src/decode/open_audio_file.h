#pragma once

#include <cstdint>
#include <memory>

#include "decode/block_reader.h"
#include "decode/mp3_decoder.h"

namespace tonalyx {

enum class OpenStatus { opened, notFound, unsupported, failed };

struct OpenedAudio {
  OpenStatus status = OpenStatus::failed;
  std::unique_ptr<BlockReader> reader;  // set when opened
  // The route's message ("open wav error\n", ...), for faults found later.
  const char* failureMessage = nullptr;
};

// Opens a file by decodeAudio's rules: the existence check, then the route
// chosen by the extension. Logs what decodeAudio logs for a failure found so
// far: "file not found\n", or the route's message (also for a WAV file whose
// header announces 2^32 frames or more); an unsupported extension logs nothing.
// `mp3Samples` chooses how MP3 frames become floats.
OpenedAudio openAudioFile(const char* path, Mp3Samples mp3Samples = Mp3Samples::Int16) noexcept;

// After reading: false, with the route's message logged, when the reader
// failed or more frames were read than the 32-bit frame count can hold.
bool readingSucceeded(const OpenedAudio& audio, std::uint64_t framesRead) noexcept;

}  // namespace tonalyx
