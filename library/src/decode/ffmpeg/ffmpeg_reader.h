#pragma once

#include "decode/more_decoders.h"

namespace tonalyx {

// Opens MP4/M4A (AAC, ALAC, ...), WavPack, APE, Musepack, WMA, and WAV files
// of codecs other than PCM, through FFmpeg's libraries, as interleaved
// floats with full scale 1.0. The encoder's delay is left out where the
// stream states it, and an MP4's padding where its edit list or iTunes
// gapless information states it. Logs nothing and never throws.
MoreOpened openFfmpegReader(const char* path, MoreContainer container) noexcept;

}  // namespace tonalyx
