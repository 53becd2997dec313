#pragma once

#include <tiostream.h>

#include <atomic>
#include <string>

namespace cli {

// TagLib's view of an open file, through pread, pwrite and ftruncate on a
// descriptor the caller owns. TagLib's own stream ignores failed writes;
// this one checks every read, write, truncation and size query, remembers
// the first failure's errno, and once anything has failed writes nothing
// more, so that a failed save() is known for what it was ("no space left
// on device") and stops where it failed. A seek only moves the position (reads
// and writes go to it with pread and pwrite); one before the start is
// refused as TagLib's own stream refuses it. Writing also stops, as a
// failure with EINTR, once `stop` is set.
class FdStream final : public TagLib::IOStream {
 public:
  FdStream(int fd, std::string name, bool writable, const std::atomic<bool>* stop = nullptr);

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0,
              unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override { return !writable_; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return position_; }
  long length() override;
  void truncate(long length) override;

  // The errno of the first failure; 0 while everything succeeded.
  int error() const { return error_; }

 private:
  // Records the first failure; always false.
  bool fail(int error);
  // Checks that writing may go on: nothing failed, the stream is writable,
  // no stop was asked for.
  bool mayWrite();
  // All of `size` bytes at `offset`, or a recorded failure.
  bool writeAt(const char* data, std::size_t size, long offset);
  // Up to `size` bytes at `offset`; fewer only at the end of the file.
  long readAt(char* data, std::size_t size, long offset);
  // Moves [from, from + size) to `to`, in pieces, in the order that never
  // overwrites bytes not yet moved.
  bool move(long from, long to, long size);

  int fd_;
  std::string name_;
  bool writable_;
  const std::atomic<bool>* stop_;
  long position_ = 0;
  int error_ = 0;
};

}  // namespace cli
