#pragma once

#include <memory>

#include "decode/block_reader.h"

namespace tonalyx {

// Reads a FLAC, Ogg Vorbis or Ogg Opus file as interleaved floats with full
// scale 1.0, the channel roles taken from the layout the format fixes for
// the channel count. Opus streams are decoded at 48 kHz with the output gain
// of their header applied. Null when the file is none of these or cannot be
// opened. Never throws.
std::unique_ptr<BlockReader> openCompressedReader(const char* path) noexcept;

}  // namespace tonalyx
