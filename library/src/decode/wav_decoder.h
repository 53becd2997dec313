#pragma once

#include <memory>

#include "decode/block_reader.h"

namespace tonalyx {

// Reads a RIFF/RIFX WAV (extensible included), RF64, Wave64, AIFF or AIFC
// file as interleaved floats with full scale 1.0 (integers scaled, floats
// unchanged, nothing clipped). Null for any other container, a header cut
// short or announcing more data or frames than the file holds, an unusable
// sample rate, zero channels, MPEG audio inside a WAV (which libsndfile would
// decode noisily) or an unreadable file; reading fails when fewer frames can
// be read than the header announces. Never throws.
std::unique_ptr<BlockReader> openWavReader(const char* path) noexcept;

}  // namespace tonalyx
