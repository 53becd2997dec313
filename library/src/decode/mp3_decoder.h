#pragma once

#include <optional>

#include "core/sample_buffer.h"

namespace tonalyx {

// Decodes every frame of an MP3 file to interleaved floats (16-bit samples
// divided by 32768, so -1.0 .. 32767/32768), 1 or 2 channels at the stream's
// own rate. The content decides, not the name. Empty when the file is not a
// readable regular file, no frame can be decoded, or memory runs out.
// Never throws and writes nothing to the console.
std::optional<DecodedAudio> decodeMp3(const char* path) noexcept;

}  // namespace tonalyx
