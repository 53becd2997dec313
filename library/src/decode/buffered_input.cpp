/*
 * Serves small reads from a 64 KiB buffer, refilled once used up; a successful seek empties it, so
 * the next read starts at the new system position.
 */
#include "decode/buffered_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tonalyx {

BufferedInput::BufferedInput(UniqueFd fd)
    : fd_(std::move(fd)), buffer_(std::make_unique<unsigned char[]>(kCapacity)) {}

ssize_t BufferedInput::read(void* destination, std::size_t count) noexcept {
  if (count == 0) {
    return 0;
  }
  if (next_ == filled_) {
    ssize_t got = 0;
    do {
      got = ::read(fd_.get(), buffer_.get(), kCapacity);
    } while (got < 0 && errno == EINTR);
    // At the end or on an error the indices stay equal, so a later call asks the system again.
    if (got <= 0) {
      return got;
    }
    next_ = 0;
    filled_ = static_cast<std::size_t>(got);
  }
  // With 10 bytes left, a request for 100 returns 10; the rest takes another call.
  const std::size_t given = std::min(count, filled_ - next_);
  std::memcpy(destination, buffer_.get() + next_, given);
  next_ += given;
  return static_cast<ssize_t>(given);
}

off_t BufferedInput::seek(off_t offset, int whence) noexcept {
  if (whence == SEEK_CUR) {
    // The system's position is ahead of ours by what is still buffered.
    offset -= static_cast<off_t>(filled_ - next_);
  }
  const off_t position = ::lseek(fd_.get(), offset, whence);
  // A failed seek keeps the buffered bytes readable.
  if (position >= 0) {
    next_ = filled_ = 0;
  }
  return position;
}

}  // namespace tonalyx
