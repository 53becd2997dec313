#pragma once

#include <string_view>

#include "fileio/unique_fd.h"

namespace tonalyx {

// The extension of a path's last component, dot included, or empty when it
// has none. Both '/' and '\' separate components; a leading drive prefix
// ("C:") and a data-stream suffix (":name") are not part of the file name.
std::string_view fileExtension(std::string_view path);

// ASCII case-insensitive comparison of an extension with ".mp3", ".wav", ...
bool extensionIs(std::string_view extension, std::string_view expected);

// The existence check: true when the file system reports an entry of any kind
// at path (symbolic links followed). Any failure to confirm it, a null path
// included, counts as absence.
bool pathExists(const char* path) noexcept;

// Opens path for reading without ever blocking (a FIFO does not hang) and
// only when it is a regular file; an invalid UniqueFd otherwise.
UniqueFd openRegularFileForReading(const char* path) noexcept;

}  // namespace tonalyx
