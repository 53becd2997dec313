#pragma once

#include <optional>

#include "core/sample_buffer.h"

namespace tonalyx {

// Decodes a RIFF/RIFX WAV (extensible included), RF64, Wave64, AIFF or AIFC
// file to interleaved floats with full scale 1.0 (integers scaled, floats
// unchanged, nothing clipped). Empty for any other container, a header cut
// short or announcing more data or frames than the file holds, an unusable
// sample rate, zero channels, MPEG audio inside a WAV (which libsndfile would
// decode noisily), an unreadable file or exhausted memory. Never throws.
std::optional<DecodedAudio> decodeWav(const char* path) noexcept;

}  // namespace tonalyx
