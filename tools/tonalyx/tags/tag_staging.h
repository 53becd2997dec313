#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "fileio/unique_fd.h"

namespace cli {

// The tagged file is first made in memory: a copy of the original in an
// anonymous memory file, which TagLib then tags and the writer checks, so
// that nothing on disk changes before the result is known to be right, and
// so that the writer can tell how little of the original it has to change.
class TagStaging {
 public:
  // Copies the original (open as `originalFd`, `size` bytes) into memory;
  // throws std::runtime_error with the reason, or "interrupted" once `stop`
  // is set.
  TagStaging(int originalFd, off_t size, const std::atomic<bool>* stop);

  int fd() const { return fd_.get(); }
  // The staged content's length now.
  std::uint64_t size() const;

  // The staged content as bytes, mapped read-only; valid while the staging
  // lives and is not changed.
  std::span<const unsigned char> bytes();

 private:
  tonalyx::UniqueFd fd_;
  struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
    ~Mapping();
  } mapping_;
};

// The bytes in which two files of the same length differ, from the first
// differing byte to the last; an empty range when they are the same.
struct ChangedRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Compares the original and the staged content (same length); throws
// std::runtime_error when either cannot be read.
ChangedRange changedRange(int originalFd, int stagedFd, std::uint64_t size);

}  // namespace cli
