#pragma once

#include "decode/more_decoders.h"

namespace tonalyx {

// Opens MP4/M4A (AAC, ALAC, ...), WavPack, APE, Musepack and WMA files
// through FFmpeg's libraries, as interleaved floats with full scale 1.0.
// The encoder's delay is left out where the stream states it, and the
// padding where an MP4's edit list or iTunes gapless information, or a
// Musepack stream header, states it. Logs nothing and never throws.
MoreOpened openFfmpegReader(const char* path, MoreContainer container) noexcept;

}  // namespace tonalyx
