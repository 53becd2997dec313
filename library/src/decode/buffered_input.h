#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "fileio/unique_fd.h"

namespace tonalyx {

// A file read through a buffer of its own, with read and lseek that behave
// as the POSIX calls do on the file. The MP3 decoder reads a frame's header
// and then its body, two small reads per frame; served from here, the file
// is read from the system 64 KiB at a time.
class BufferedInput {
 public:
  explicit BufferedInput(UniqueFd fd);

  int fd() const noexcept { return fd_.get(); }

  // As POSIX read: the bytes given (fewer near the end, 0 at the end), or -1
  // with errno set.
  ssize_t read(void* destination, std::size_t count) noexcept;
  // As POSIX lseek, in the file as read through the buffer.
  off_t seek(off_t offset, int whence) noexcept;

 private:
  static constexpr std::size_t kCapacity = 64 * 1024;

  UniqueFd fd_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t next_ = 0;    // the next byte to hand out
  std::size_t filled_ = 0;  // bytes of the buffer that hold file data
};

}  // namespace tonalyx
