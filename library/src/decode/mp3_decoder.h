#pragma once

#include <memory>

#include "decode/block_reader.h"

namespace tonalyx {

// How MP3 frames become floats.
enum class Mp3Samples {
  // 16-bit samples divided by 32768, so -1.0 .. 32767/32768, every decoded
  // sample frame kept: what the exports give.
  Int16,
  // The decoder's own float output, so overshoots above full scale survive
  // for a true-peak meter, without the encoder's delay and padding where the
  // stream's first frame states them (gapless).
  Float,
};

// Reads the frames of an MP3 file as interleaved floats, 1 or 2 channels at
// the stream's own rate. The content decides, not the name. Null when the file is not a
// readable regular file or no frame can be decoded before its layout is
// known. Frames of another layout are skipped; a stream whose errors persist
// ends there, keeping what came before; reading fails when no sample at all
// was decoded. Never throws and writes nothing to the console.
std::unique_ptr<BlockReader> openMp3Reader(const char* path,
                                           Mp3Samples samples = Mp3Samples::Int16) noexcept;

}  // namespace tonalyx
