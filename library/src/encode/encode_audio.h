#pragma once

#include <cstdint>

namespace tonalyx {

// Rewrites an MP3 file in place as a trimmed mono 48 kHz 32 kbit/s MP3.
// 0 on success, 1 on failure. May throw (memory); the export turns that
// into 1.
std::int32_t encodeAudioFile(const char* path);

}  // namespace tonalyx
