#pragma once

#include <cstdint>

namespace tonalyx {

// Key code of a file (0..23, 24 for silence), -1 when nothing exists at path,
// -2 when it cannot be decoded or analysed. May throw after the existence
// check; the export turns that into -2.
std::int32_t detectKeyOfFile(const char* path, std::uint32_t maxSeconds);

}  // namespace tonalyx
