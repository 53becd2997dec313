#include "decode/ffmpeg/musepack_gapless.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace tonalyx {
namespace {

// Every Musepack synthesis filter delays its output by this many samples.
constexpr std::uint64_t kDecoderDelay = 481;

class Bytes {
 public:
  Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  bool take(std::size_t count) {
    if (count > size_ - at_) {
      return false;
    }
    at_ += count;
    return true;
  }
  bool startsWith(const char* text) const {
    const std::size_t length = std::strlen(text);
    return length <= size_ - at_ && std::memcmp(data_ + at_, text, length) == 0;
  }
  // SV8's variable-length numbers: 7 bits a byte, high bit set on all but
  // the last.
  std::optional<std::uint64_t> number() {
    std::uint64_t value = 0;
    for (int i = 0; i < 10 && at_ < size_; ++i) {
      const unsigned char byte = data_[at_++];
      value = (value << 7) | (byte & 0x7Fu);
      if ((byte & 0x80u) == 0) {
        return value;
      }
    }
    return std::nullopt;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<MusepackGapless> readMusepackGapless(int fd) noexcept {
  std::array<unsigned char, 64> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got <= 0) {
    return std::nullopt;
  }
  Bytes bytes(head.data(), static_cast<std::size_t>(got));
  // "MPCK", then the stream header packet: its key "SH", its size, a CRC,
  // the stream version, the sample count and the silence before the audio.
  if (!bytes.startsWith("MPCK") || !bytes.take(4) || !bytes.startsWith("SH") || !bytes.take(2) ||
      !bytes.number() || !bytes.take(4 + 1)) {
    return std::nullopt;
  }
  const auto samples = bytes.number();
  const auto silence = bytes.number();
  if (!samples || !silence || *silence > *samples || *samples == 0) {
    return std::nullopt;
  }
  return MusepackGapless{kDecoderDelay + *silence, *samples - *silence};
}

}  // namespace tonalyx
