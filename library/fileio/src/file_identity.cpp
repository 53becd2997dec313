/*
 * Tells whether two looks at a file saw the same one. The stat comparisons work on results the
 * caller already has; identityOf reads an identity from an open descriptor for a journal to
 * record, and mayBeSameFile later checks it against a fresh one. The birth time separates a file
 * from a later one given its freed inode number.
 */
#include "fileio/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>

namespace tonalyx {
namespace {

// Relaxed order is enough, since the flag guards no other data.
std::atomic<bool> birthTimesIgnored{false};

}  // namespace

bool sameInode(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameVersion(const struct stat& a, const struct stat& b) noexcept {
  return sameInode(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::optional<FileIdentity> identityOf(int fd) noexcept {
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &status) !=
      0) {
    // Where statx is refused (some container sandboxes), the identity
    // without a birth time, as on a file system that keeps none.
    struct stat plain {};
    if (::fstat(fd, &plain) != 0) {
      return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(plain.st_dev),
                        static_cast<std::uint64_t>(plain.st_ino)};
  }
  FileIdentity identity;
  identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  identity.inode = status.stx_ino;
  // Asking for the birth time does not ensure getting it; the mask tells whether it was filled in.
  if ((status.stx_mask & STATX_BTIME) != 0 && !birthTimesIgnored.load(std::memory_order_relaxed)) {
    identity.hasBirthTime = true;
    identity.birthSeconds = status.stx_btime.tv_sec;
    identity.birthNanoseconds = status.stx_btime.tv_nsec;
  }
  return identity;
}

bool mayBeSameFile(const FileIdentity& recorded, const FileIdentity& now) noexcept {
  if (recorded.device != now.device || recorded.inode != now.inode) {
    return false;
  }
  // True here means only "not ruled out", so settle() goes on to compare the size and context
  // digest.
  if (!recorded.hasBirthTime || !now.hasBirthTime) {
    return true;
  }
  return recorded.birthSeconds == now.birthSeconds &&
         recorded.birthNanoseconds == now.birthNanoseconds;
}

void ignoreBirthTimes(bool ignore) noexcept {
  birthTimesIgnored.store(ignore, std::memory_order_relaxed);
}

}  // namespace tonalyx
