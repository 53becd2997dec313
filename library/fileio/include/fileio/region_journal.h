#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tonalyx {

// Overwrites `bytes.size()` bytes at `offset` of the regular file open for
// reading and writing as `fd`, whose resolved path is `target`; the file
// keeps its length, its inode and so everything attached to it (other
// names, owner, group, mode, extended attributes).
//
// Crash safety by a journal: under an exclusive flock on the file, the
// region's old and new bytes go to a region journal beside it, with the
// file's identity (birth time included), its length and a digest of the
// bytes around the region; the journal is
// synced, its name made durable by syncing the folder; only then are the new
// bytes written and synced, and the journal removed. Should the overwrite
// fail, the old bytes are written back at once. A process killed at any
// point leaves the journal for recoverInterruptedRegionWrites, which puts
// the old bytes back unless the new ones are wholly there: the file is
// always either its old self or wholly new.
//
// Returns 0, or the errno of the step that failed (the file then holds its
// old bytes, or the journal stays to restore them).
int overwriteRegion(const std::string& target, int fd, std::uint64_t offset,
                    std::span<const unsigned char> bytes);

// Settles the region journals that dead writers left in the folder open as
// `folderFd`: a file whose region is a torn mix of the old and new bytes
// gets the old ones back, and the journal goes. A journal cut short was
// written before its file was touched, and goes too; so does one whose file
// is gone or was replaced by another (another inode, or the same inode with
// another birth time). Journals of other users or versions, those locked by
// a live writer and those whose file changed since (in length, around the
// region, or in the region beyond a mix of old and new) stay: their old
// bytes are never written into a file they may not belong to. Returns the
// names of the files whose old bytes were put back.
std::vector<std::string> recoverInterruptedRegionWrites(int folderFd);

}  // namespace tonalyx
