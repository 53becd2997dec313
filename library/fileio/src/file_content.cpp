/*
 * Copies, compares and digests file contents by explicit offset, so a descriptor's own file
 * position is neither used nor moved and one descriptor can serve for a copy, a comparison and a
 * restore in turn. Reads share a helper that retries when a signal interrupts them, and both
 * digests share one folding step, so the digest of bytes in memory can be compared with that of a
 * file.
 */
#include "fileio/file_content.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tonalyx {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::uint64_t kDigestOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kDigestPrime = 1099511628211ULL;

// Reads up to size bytes at offset: the count, or -1 on error.
ssize_t readAt(int fd, unsigned char* buffer, std::size_t size, off_t offset) noexcept {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

// Takes the digest so far and returns it extended, so the result depends on the bytes and their
// order, not on how they are split into blocks.
std::uint64_t extendDigest(std::uint64_t digest, std::span<const unsigned char> bytes) noexcept {
  for (const unsigned char byte : bytes) {
    digest = (digest ^ byte) * kDigestPrime;
  }
  return digest;
}

}  // namespace

// False also when the file ends before the span is full; the span may then be partly overwritten.
bool readAllAt(int fd, std::span<unsigned char> bytes, off_t offset) noexcept {
  while (!bytes.empty()) {
    const ssize_t got = readAt(fd, bytes.data(), bytes.size(), offset);
    if (got <= 0) {
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(got));
    offset += got;
  }
  return true;
}

bool writeAllAt(int fd, std::span<const unsigned char> bytes, off_t offset) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // A write that takes nothing would never finish.
    if (written <= 0) {
      return false;
    }
    // A short write goes on where it stopped: if 60 of 100 bytes at offset 0 are taken, the next
    // round writes 40 at offset 60.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

std::optional<off_t> copyBytes(int from, int to) noexcept {
  std::array<unsigned char, kBlockBytes> block{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = readAt(from, block.data(), block.size(), offset);
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      return offset;
    }
    if (!writeAllAt(to, {block.data(), static_cast<std::size_t>(got)}, offset)) {
      return std::nullopt;
    }
    offset += got;
  }
}

// The truncation cuts off what a longer old content leaves behind: 10 bytes copied over 25 leave
// 15 to drop. It comes before the sync so that the new length is made durable too. An empty source
// gives a size of 0, which still counts as a success.
bool copyContent(int from, int to) noexcept {
  const std::optional<off_t> size = copyBytes(from, to);
  return size && ::ftruncate(to, *size) == 0 && ::fsync(to) == 0;
}

bool sameContent(int a, int b) noexcept {
  struct stat statusA {};
  struct stat statusB {};
  if (::fstat(a, &statusA) != 0 || ::fstat(b, &statusB) != 0 ||
      statusA.st_size != statusB.st_size) {
    return false;
  }
  std::array<unsigned char, kBlockBytes> blockA{};
  std::array<unsigned char, kBlockBytes> blockB{};
  for (off_t offset = 0; offset < statusA.st_size;) {
    const ssize_t gotA = readAt(a, blockA.data(), blockA.size(), offset);
    const ssize_t gotB = readAt(b, blockB.data(), blockB.size(), offset);
    // Unequal read counts are taken as a difference, so true means that every byte was compared.
    if (gotA <= 0 || gotA != gotB ||
        std::memcmp(blockA.data(), blockB.data(), static_cast<std::size_t>(gotA)) != 0) {
      return false;
    }
    offset += gotA;
  }
  return true;
}

std::optional<std::uint64_t> contentDigest(int fd) noexcept {
  std::array<unsigned char, kBlockBytes> block{};
  std::uint64_t digest = kDigestOffsetBasis;
  for (off_t offset = 0;;) {
    const ssize_t got = readAt(fd, block.data(), block.size(), offset);
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      return digest;
    }
    digest = extendDigest(digest, {block.data(), static_cast<std::size_t>(got)});
    offset += got;
  }
}

std::uint64_t bytesDigest(std::span<const unsigned char> bytes) noexcept {
  return extendDigest(kDigestOffsetBasis, bytes);
}

}  // namespace tonalyx
