#pragma once

#include <span>
#include <string>

namespace tonalyx {

// Rewrites the file open (for reading and writing) as `fd`, whose resolved
// path is `target`, with `bytes`, keeping its inode and so everything
// attached to it: owner, group, mode, extended attributes and hard links.
// The old content is first copied to a backup beside the target, synced and
// compared with the original; only then is the file overwritten, truncated
// and synced. If that fails the old content is written back from the backup;
// should even that fail, the backup stays as the one intact copy.
bool rewriteInPlace(const std::string& target, int fd, std::span<const unsigned char> bytes);

}  // namespace tonalyx
