#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace tonalyx {

// What tells a file from another that later gets its inode number, once the
// first is deleted: the device and inode, and the birth time where the file
// system keeps one (statx). A journal records it before it touches a file,
// so that a later run never writes old bytes into a stranger.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool hasBirthTime = false;
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
};

// Whether two status records are of the same device and inode.
bool sameInode(const struct stat& a, const struct stat& b) noexcept;

// Whether two status records are of the same file with the same content as
// far as its status tells: same device and inode, size and modification time.
bool sameVersion(const struct stat& a, const struct stat& b) noexcept;

// The identity of the file open as `fd` (without a birth time where the
// system gives none); nothing when it cannot be queried.
std::optional<FileIdentity> identityOf(int fd) noexcept;

// Whether `now` may be the file `recorded` was taken of: same device and
// inode, and the same birth time where both have one. Where a birth time is
// missing, the caller must also check the content.
bool mayBeSameFile(const FileIdentity& recorded, const FileIdentity& now) noexcept;

// For tests: behave as on a file system that keeps no birth times.
void ignoreBirthTimes(bool ignore) noexcept;

}  // namespace tonalyx
