/*
 * Overwrites an open file from a byte span, using a backup as the way back. One copy-and-compare
 * pair serves both directions: original to backup before the overwrite, backup to original after a
 * failed one. Reads and writes carry explicit offsets, so both passes start at byte 0 wherever the
 * descriptors' positions stand.
 */
#include "encode/in_place_rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "encode/replace_temporary.h"

namespace tonalyx {
namespace {

constexpr std::size_t kCopyBlockBytes = 64 * 1024;

bool writeAllAt(int fd, std::span<const unsigned char> bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // pwrite may take fewer bytes than offered, so span and offset advance together and the loop
    // sends the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// Reads up to size bytes at offset: the count, or -1 on error.
ssize_t readAt(int fd, unsigned char* buffer, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

// Makes `to` hold exactly what `from` holds, and syncs it.
bool copyContent(int from, int to) {
  std::array<unsigned char, kCopyBlockBytes> block{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = readAt(from, block.data(), block.size(), offset);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    if (!writeAllAt(to, {block.data(), static_cast<std::size_t>(got)}, offset)) {
      return false;
    }
    offset += got;
  }
  // Cuts what `to` held beyond the copy: restoring 3000 bytes over 5000 would otherwise leave 2000
  // stale ones.
  return ::ftruncate(to, offset) == 0 && ::fsync(to) == 0;
}

bool sameContent(int a, int b) {
  struct stat statusA {};
  struct stat statusB {};
  if (::fstat(a, &statusA) != 0 || ::fstat(b, &statusB) != 0 ||
      statusA.st_size != statusB.st_size) {
    return false;
  }
  std::array<unsigned char, kCopyBlockBytes> blockA{};
  std::array<unsigned char, kCopyBlockBytes> blockB{};
  for (off_t offset = 0; offset < statusA.st_size;) {
    const ssize_t gotA = readAt(a, blockA.data(), blockA.size(), offset);
    const ssize_t gotB = readAt(b, blockB.data(), blockB.size(), offset);
    // A read of 0 here means the file shrank after fstat; without this exit the offset would stop
    // advancing and the loop never end.
    if (gotA <= 0 || gotA != gotB ||
        std::memcmp(blockA.data(), blockB.data(), static_cast<std::size_t>(gotA)) != 0) {
      return false;
    }
    offset += gotA;
  }
  return true;
}

}  // namespace

bool rewriteInPlace(const std::string& target, int fd, std::span<const unsigned char> bytes) {
  ReplaceTemporary backup = ReplaceTemporary::create(target, TemporaryKind::backup);
  if (!backup || !copyContent(fd, backup.fd()) || !sameContent(fd, backup.fd())) {
    return false;
  }
  if (writeAllAt(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
      ::fsync(fd) == 0) {
    return true;
  }
  if (!copyContent(backup.fd(), fd) || !sameContent(fd, backup.fd())) {
    backup.keep();
  }
  // False even after a good restore, as the new bytes are not in the file.
  return false;
}

}  // namespace tonalyx
