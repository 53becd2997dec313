#pragma once

#include <cstdint>

namespace tonalyx {

// The library's one decoding path, with the export's exact behaviour:
// existence check, route by extension, messages, out-values written only on
// success. Returns a malloc'd buffer owned by the caller, or null.
float* decodeAudioFile(const char* path, std::uint32_t* channels, std::uint32_t* sampleRate,
                       std::uint32_t* frames) noexcept;

}  // namespace tonalyx
