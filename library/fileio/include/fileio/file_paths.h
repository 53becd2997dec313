#pragma once

#include <string>

namespace tonalyx {

// The file a path finally names, symbolic links resolved; empty (errno set)
// when it cannot be resolved.
std::string resolveTarget(const char* path);

// The folder and the name of a resolved path.
std::string folderOf(const std::string& target);
std::string nameOf(const std::string& target);

// Makes the names in a folder (a rename, a new or removed file) durable:
// false when the folder cannot be opened or synced.
bool syncFolder(const std::string& folder) noexcept;

}  // namespace tonalyx
