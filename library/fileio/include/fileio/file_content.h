#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>

namespace tonalyx {

// Whole-content operations on open regular files, by offset, so that the
// descriptors' positions do not matter. Every read, write, truncation and
// sync is checked; EINTR is retried.

// Writes all of `bytes` at `offset`: false on any error.
bool writeAllAt(int fd, std::span<const unsigned char> bytes, off_t offset) noexcept;

// Reads exactly `bytes.size()` bytes at `offset`: false on an error or when
// the file ends before.
bool readAllAt(int fd, std::span<unsigned char> bytes, off_t offset) noexcept;

// Writes what `from` holds over the start of `to` (without truncating it):
// the number of bytes copied, or nothing on an error.
std::optional<off_t> copyBytes(int from, int to) noexcept;

// Makes `to` hold exactly what `from` holds, and syncs it.
bool copyContent(int from, int to) noexcept;

// Byte for byte, same length included.
bool sameContent(int a, int b) noexcept;

// A 64-bit digest (FNV-1a) of a file's content or of bytes, for telling a
// finished rewrite from a torn one; not meant to resist tampering.
std::optional<std::uint64_t> contentDigest(int fd) noexcept;
std::uint64_t bytesDigest(std::span<const unsigned char> bytes) noexcept;

}  // namespace tonalyx
