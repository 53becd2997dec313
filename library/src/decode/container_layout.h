#pragma once

#include <cstdint>
#include <optional>

namespace tonalyx {

// Where a WAV-family file says its sample data ends: the offset just past
// the last byte that its data chunk (RIFF/RIFX/RF64 "data", Wave64 data
// GUID, AIFF/AIFC "SSND") announces. Empty when the layout is not one of
// these, no data chunk is found, or the size is left open by a streaming
// writer. The decoder compares it with the file's size to detect files that
// were cut short, which it would otherwise quietly shorten.
std::optional<std::uint64_t> announcedDataEnd(int fd);

}  // namespace tonalyx
