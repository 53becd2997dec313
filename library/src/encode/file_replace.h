#pragma once

#include <span>

namespace tonalyx {

// Replaces the whole content of the existing regular file at `path` with
// `bytes` without ever leaving it empty or cut, and without changing who
// owns it, its permission bits, its extended attributes or its other hard
// links. A symbolic link at `path` keeps pointing where it did; the file it
// points to is replaced.
//
// The new content normally goes to a fresh file in the same folder, is
// written, synced and given the original's owner, group, permission bits and
// extended attributes, and only then renamed over the original. When that
// would not keep them (a file with several links, owned by someone else, or
// with attributes the caller may not set), the file is rewritten in place
// instead, from a backup copy in the same folder that is verified before the
// first byte changes and used to restore the original if the rewrite fails.
//
// Temporaries that a crashed call left in the folder are removed first.
// False, with the original untouched and no new file left behind, when the
// original cannot be opened for writing or any step fails.
bool replaceFileContent(const char* path, std::span<const unsigned char> bytes);

}  // namespace tonalyx
