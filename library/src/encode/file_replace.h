#pragma once

#include <span>

namespace tonalyx {

// Replaces the whole content of the existing regular file at `path` with
// `bytes` without ever leaving it empty or cut: the new content goes to a
// fresh file in the same folder, is written, synced and given the original's
// permission bits, and only then renamed over the original. A symbolic link
// at `path` keeps pointing where it did; the file it points to is replaced.
// False, with the original untouched and no new file left behind, when the
// original cannot be opened for writing or any step fails.
bool replaceFileContent(const char* path, std::span<const unsigned char> bytes);

}  // namespace tonalyx
