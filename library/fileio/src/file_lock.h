#pragma once

#include <sys/file.h>

#include <cerrno>

namespace tonalyx {

// Waits for an exclusive flock on `fd`, through interrupting signals.
inline bool lockExclusively(int fd) noexcept {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace tonalyx
