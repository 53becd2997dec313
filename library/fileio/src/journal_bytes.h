#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio/file_identity.h"

// The byte layout the journals share: numbers as 8 little-endian bytes, and
// raw bytes or text of a size given before them.
namespace tonalyx::journal_bytes {

inline void appendNumber(std::vector<unsigned char>& bytes, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    bytes.push_back(static_cast<unsigned char>(value >> shift));
  }
}

// A file's identity as five numbers: device, inode, whether the birth time
// is known, and its seconds and nanoseconds.
inline void appendIdentity(std::vector<unsigned char>& bytes, const FileIdentity& identity) {
  for (const std::uint64_t value :
       {identity.device, identity.inode, std::uint64_t{identity.hasBirthTime},
        static_cast<std::uint64_t>(identity.birthSeconds),
        std::uint64_t{identity.birthNanoseconds}}) {
    appendNumber(bytes, value);
  }
}

// Reads numbers, bytes and text from the front of a span; each call fails,
// taking nothing, when the span holds less than it asks for.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : rest_(bytes) {}

  bool number(std::uint64_t& value) {
    if (rest_.size() < 8) {
      return false;
    }
    value = 0;
    for (int at = 7; at >= 0; --at) {
      value = (value << 8) | rest_[static_cast<std::size_t>(at)];
    }
    rest_ = rest_.subspan(8);
    return true;
  }

  bool identity(FileIdentity& value) {
    std::uint64_t known = 0;
    std::uint64_t seconds = 0;
    std::uint64_t nanoseconds = 0;
    if (rest_.size() < 5 * 8 || !number(value.device) || !number(value.inode) || !number(known) ||
        !number(seconds) || !number(nanoseconds) || known > 1 || nanoseconds >= 1000000000) {
      return false;
    }
    value.hasBirthTime = known == 1;
    value.birthSeconds = static_cast<std::int64_t>(seconds);
    value.birthNanoseconds = static_cast<std::uint32_t>(nanoseconds);
    return true;
  }

  bool bytes(std::uint64_t size, std::span<const unsigned char>& value) {
    if (rest_.size() < size) {
      return false;
    }
    value = rest_.first(static_cast<std::size_t>(size));
    rest_ = rest_.subspan(static_cast<std::size_t>(size));
    return true;
  }

  bool text(std::uint64_t size, std::string& value) {
    std::span<const unsigned char> raw;
    if (!bytes(size, raw)) {
      return false;
    }
    value.assign(raw.begin(), raw.end());
    return true;
  }

  std::size_t left() const { return rest_.size(); }
  bool atEnd() const { return rest_.empty(); }
  std::size_t consumed(std::span<const unsigned char> whole) const {
    return whole.size() - rest_.size();
  }

 private:
  std::span<const unsigned char> rest_;
};

}  // namespace tonalyx::journal_bytes
