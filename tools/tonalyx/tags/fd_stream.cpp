/*
 * Puts TagLib's stream interface on positioned system calls, so the kernel's own file offset plays
 * no part and position_ alone says where the next block is read or written. The edits in the
 * middle of a file, insert and removeBlock, are built from move, writeAt and truncate, and writing
 * passes through mayWrite first. The first failure stays in error_ and turns later writes into
 * no-ops, so a caller can let TagLib run a whole save and ask error() once afterwards.
 */
#include "tags/fd_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

namespace cli {
namespace {

// The piece size of moves inside the file.
constexpr long kMoveBlock = 1L << 20;

}  // namespace

FdStream::FdStream(int fd, std::string name, bool writable, const std::atomic<bool>* stop)
    : fd_(fd), name_(std::move(name)), writable_(writable), stop_(stop) {}

// Later failures are often only consequences of the first, so its errno is kept. A zero becomes
// EIO, because error_ == 0 means success to every check here.
bool FdStream::fail(int error) {
  if (error_ == 0) {
    error_ = error != 0 ? error : EIO;
  }
  return false;
}

bool FdStream::mayWrite() {
  if (error_ != 0) {
    return false;
  }
  if (!writable_) {
    return fail(EBADF);
  }
  // A stop is recorded like any other failure, so it holds for this stream even if the flag is
  // cleared later.
  if (stop_ != nullptr && stop_->load()) {
    return fail(EINTR);
  }
  return true;
}

bool FdStream::writeAt(const char* data, std::size_t size, long offset) {
  if (!mayWrite()) {
    return false;
  }
  if (offset < 0) {
    return fail(EINVAL);
  }
  // pwrite may take less than it was given: after 10 of 16 bytes, the next round writes 6 at
  // offset + 10.
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, data, size, offset);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return fail(errno);
    }
    if (written == 0) {
      return fail(EIO);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// After a failed read this returns what was read before it, so a short count alone doesn't tell an
// error from the end of the file; error_ does.
long FdStream::readAt(char* data, std::size_t size, long offset) {
  if (offset < 0) {
    fail(EINVAL);
    return 0;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_, data + done, size - done, offset + static_cast<long>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      fail(errno);
      break;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

TagLib::ByteVector FdStream::readBlock(unsigned long length) {
  // Never more than the file holds, whatever a damaged header asks for.
  const long available = std::max(0L, this->length() - position_);
  // The third bound keeps the cast to unsigned int from cutting off high bits of a large length.
  const auto wanted = static_cast<unsigned int>(std::min<unsigned long>(
      {length, static_cast<unsigned long>(available), std::numeric_limits<unsigned int>::max()}));
  TagLib::ByteVector block(wanted, '\0');
  const long got = wanted == 0 ? 0 : readAt(block.data(), wanted, position_);
  block.resize(static_cast<unsigned int>(got));
  position_ += got;
  return block;
}

void FdStream::writeBlock(const TagLib::ByteVector& data) {
  if (writeAt(data.data(), data.size(), position_)) {
    position_ += static_cast<long>(data.size());
  }
}

bool FdStream::move(long from, long to, long size) {
  std::vector<char> buffer(static_cast<std::size_t>(std::min(size, kMoveBlock)));
  const auto piece = [&](long offset, long count) {
    // The caller's size came from the file's length, so a short count without an errno means the
    // file has shrunk, which counts as EIO.
    if (readAt(buffer.data(), static_cast<std::size_t>(count), from + offset) != count) {
      return fail(error_ != 0 ? error_ : EIO);
    }
    return writeAt(buffer.data(), static_cast<std::size_t>(count), to + offset);
  };
  // Moving 3 MiB up by 10 bytes, a first piece copied first would overwrite the first 10 bytes of
  // the second before they were read.
  if (to > from) {
    // Towards the end: last piece first.
    for (long end = size; end > 0;) {
      const long count = std::min(end, kMoveBlock);
      if (!piece(end - count, count)) {
        return false;
      }
      end -= count;
    }
  } else {
    for (long offset = 0; offset < size;) {
      const long count = std::min(size - offset, kMoveBlock);
      if (!piece(offset, count)) {
        return false;
      }
      offset += count;
    }
  }
  return true;
}

void FdStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
  if (!mayWrite()) {
    return;
  }
  const auto at = static_cast<long>(start);
  const auto replaced = static_cast<long>(replace);
  const auto size = static_cast<long>(data.size());
  // With 4 bytes replacing 10 at offset 100, the data fills 100 to 103 and removeBlock closes the
  // 6 bytes from 104. With 10 replacing 4, the tail at 104 goes to 110 before the data is written.
  if (size < replaced) {
    if (writeAt(data.data(), data.size(), at)) {
      removeBlock(static_cast<unsigned long>(at + size),
                  static_cast<unsigned long>(replaced - size));
    }
  } else {
    // The bytes after the replaced span move to their new place first.
    const long tail = std::max(0L, length() - (at + replaced));
    if (size > replaced && tail > 0 && !move(at + replaced, at + size, tail)) {
      return;
    }
    if (!writeAt(data.data(), data.size(), at)) {
      return;
    }
  }
  position_ = at + size;
}

void FdStream::removeBlock(unsigned long start, unsigned long length) {
  if (!mayWrite()) {
    return;
  }
  const auto at = static_cast<long>(start);
  const auto removed = static_cast<long>(length);
  const long total = this->length();
  // A span that reaches the end of the file or passes it leaves no tail, and the file is simply
  // cut at the start of the span.
  const long tail = std::max(0L, total - (at + removed));
  if (tail > 0 && removed > 0 && !move(at + removed, at, tail)) {
    return;
  }
  truncate(at + tail);
}

void FdStream::seek(long offset, Position p) {
  long base = 0;
  if (p == Current) {
    base = position_;
  } else if (p == End) {
    base = length();
  }
  // TagLib asks for places before the start (the last 1024 bytes of a
  // shorter file) and relies on its own stream's answer: the seek is
  // refused and the position stays. That is no failure of the file.
  if ((offset > 0 && base > std::numeric_limits<long>::max() - offset) || base + offset < 0) {
    return;
  }
  // A place past the end is accepted; readBlock finds nothing available there and returns an empty
  // block.
  position_ = base + offset;
}

// Asked of the file each time rather than remembered, so it is right after every insert, removal
// or truncation.
long FdStream::length() {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    fail(errno);
    return 0;
  }
  return static_cast<long>(status.st_size);
}

void FdStream::truncate(long length) {
  if (!mayWrite()) {
    return;
  }
  if (length < 0) {
    fail(EINVAL);
    return;
  }
  while (::ftruncate(fd_, length) != 0) {
    if (errno != EINTR) {
      fail(errno);
      return;
    }
  }
}

}  // namespace cli
