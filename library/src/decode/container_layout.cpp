#include "decode/container_layout.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace tonalyx {
namespace {

using Bytes = const unsigned char*;

std::uint32_t littleEndian32(Bytes p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t bigEndian32(Bytes p) {
  return static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[2]) << 8 |
         static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}

std::uint64_t littleEndian64(Bytes p) {
  return static_cast<std::uint64_t>(littleEndian32(p)) |
         static_cast<std::uint64_t>(littleEndian32(p + 4)) << 32;
}

bool readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (got <= 0) {
      return false;
    }
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Files are walked chunk by chunk; a corrupt size that points nowhere just
// ends the walk, so a bound on the number of chunks keeps it finite.
constexpr int maxChunks = 4096;
constexpr std::uint32_t unknownSize32 = 0xFFFFFFFF;

// RIFF, RIFX and RF64 (and its BW64 twin): 8-byte chunk headers, even padding.
std::optional<std::uint64_t> riffDataEnd(int fd, bool bigEndian, bool rf64) {
  std::optional<std::uint64_t> ds64DataSize;
  std::uint64_t offset = 12;
  for (int i = 0; i < maxChunks; ++i) {
    std::array<unsigned char, 8> header{};
    if (!readAt(fd, offset, header.data(), header.size())) {
      return std::nullopt;
    }
    const std::uint32_t size = bigEndian ? bigEndian32(header.data() + 4) : littleEndian32(header.data() + 4);
    if (rf64 && std::memcmp(header.data(), "ds64", 4) == 0) {
      std::array<unsigned char, 16> sizes{};
      if (!readAt(fd, offset + 8, sizes.data(), sizes.size())) {
        return std::nullopt;
      }
      ds64DataSize = littleEndian64(sizes.data() + 8);
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      if (size == unknownSize32) {
        if (rf64 && ds64DataSize) {
          return offset + 8 + *ds64DataSize;
        }
        return std::nullopt;
      }
      return offset + 8 + size;
    }
    offset += 8 + static_cast<std::uint64_t>(size) + (size & 1U);
  }
  return std::nullopt;
}

// Wave64: 16-byte GUID chunk ids, 64-bit sizes that include the 24-byte
// header, 8-byte alignment.
std::optional<std::uint64_t> wave64DataEnd(int fd) {
  static constexpr std::array<unsigned char, 16> dataGuid = {
      'd', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  std::uint64_t offset = 40;
  for (int i = 0; i < maxChunks; ++i) {
    std::array<unsigned char, 24> header{};
    if (!readAt(fd, offset, header.data(), header.size())) {
      return std::nullopt;
    }
    const std::uint64_t size = littleEndian64(header.data() + 16);
    if (std::memcmp(header.data(), dataGuid.data(), dataGuid.size()) == 0) {
      return offset + size;
    }
    if (size < 24) {
      return std::nullopt;
    }
    offset += (size + 7) & ~std::uint64_t{7};
  }
  return std::nullopt;
}

// AIFF and AIFC: big-endian 8-byte chunk headers, even padding.
std::optional<std::uint64_t> aiffDataEnd(int fd) {
  std::uint64_t offset = 12;
  for (int i = 0; i < maxChunks; ++i) {
    std::array<unsigned char, 8> header{};
    if (!readAt(fd, offset, header.data(), header.size())) {
      return std::nullopt;
    }
    const std::uint32_t size = bigEndian32(header.data() + 4);
    if (std::memcmp(header.data(), "SSND", 4) == 0) {
      return offset + 8 + size;
    }
    offset += 8 + static_cast<std::uint64_t>(size) + (size & 1U);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> announcedDataEnd(int fd) {
  std::array<unsigned char, 12> magic{};
  if (!readAt(fd, 0, magic.data(), magic.size())) {
    return std::nullopt;
  }
  const auto starts = [&](const char* text) { return std::memcmp(magic.data(), text, 4) == 0; };
  const bool waveForm = std::memcmp(magic.data() + 8, "WAVE", 4) == 0;
  if (starts("RIFF") && waveForm) {
    return riffDataEnd(fd, false, false);
  }
  if (starts("RIFX") && waveForm) {
    return riffDataEnd(fd, true, false);
  }
  if ((starts("RF64") || starts("BW64")) && waveForm) {
    return riffDataEnd(fd, false, true);
  }
  if (starts("riff")) {
    return wave64DataEnd(fd);
  }
  if (starts("FORM") &&
      (std::memcmp(magic.data() + 8, "AIFF", 4) == 0 || std::memcmp(magic.data() + 8, "AIFC", 4) == 0)) {
    return aiffDataEnd(fd);
  }
  return std::nullopt;
}

}  // namespace tonalyx
