#pragma once

#include <span>
#include <string>

#include "fileio/unique_fd.h"

namespace tonalyx {

// Rewrites the file open (for reading and writing) as `fd`, whose resolved
// path is `target`, with `bytes`, keeping its inode and so everything
// attached to it: owner, group, mode, extended attributes and hard links.
//
// The file is locked against other rewrites in place for the whole call.
// The old content is first copied to a backup beside the target, synced and
// compared with the original; then a journal naming the target, the
// backup's content and the new content's size and digest is written and
// synced. Only then is the file overwritten, truncated and synced, and the
// journal and the backup removed, in that order. If that fails the old
// content is written back from the backup; should even that fail, or the
// process die part-way, journal and backup stay, and the next call in the
// folder restores the original (see rewrite_recovery.h).
bool rewriteInPlace(const std::string& target, UniqueFd fd, std::span<const unsigned char> bytes);

}  // namespace tonalyx
