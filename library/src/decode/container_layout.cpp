#include "decode/container_layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tonalyx {
namespace {

using Bytes = const unsigned char*;

std::uint16_t littleEndian16(Bytes p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint16_t bigEndian16(Bytes p) { return static_cast<std::uint16_t>(p[1] | p[0] << 8); }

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

std::uint64_t bigEndian64(Bytes p) {
  return static_cast<std::uint64_t>(bigEndian32(p)) << 32 | bigEndian32(p + 4);
}

// AIFF's 80-bit IEEE extended float: sign, 15-bit exponent, 64-bit mantissa
// with an explicit integer bit.
double extendedFloat(Bytes p) {
  const int exponent = (p[0] & 0x7F) << 8 | p[1];
  const std::uint64_t mantissa = bigEndian64(p + 2);
  const double sign = (p[0] & 0x80) != 0 ? -1.0 : 1.0;
  if (exponent == 0x7FFF) {
    return mantissa << 1 == 0 ? sign * HUGE_VAL : std::nan("");
  }
  return sign * std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

// Reads as much of [offset, offset + size) as the file holds; the count read.
std::size_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Files are walked chunk by chunk; a bound on the number of chunks keeps a
// walk over corrupt sizes finite.
constexpr int kMaxChunks = 4096;
constexpr std::uint32_t kUnknownSize32 = 0xFFFFFFFF;
constexpr std::uint16_t kExtensibleTag = 0xFFFE;

class ChunkWalk {
 public:
  ChunkWalk(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

  // Reads a chunk header of `size` bytes at `offset`. False at the end of the
  // file; a header cut part-way before the data marks the file as cut short
  // (a few stray bytes after the data are harmless).
  bool readHeader(std::uint64_t offset, unsigned char* header, std::size_t size) {
    const std::size_t got = offset < fileSize_ ? readAt(fd_, offset, header, size) : 0;
    if (got != size) {
      result.cutShort = result.cutShort || (got > 0 && !dataFound);
      return false;
    }
    return true;
  }

  std::size_t read(std::uint64_t offset, unsigned char* buffer, std::size_t size) const {
    return readAt(fd_, offset, buffer, size);
  }

  std::uint64_t remainingAfter(std::uint64_t offset) const {
    return offset < fileSize_ ? fileSize_ - offset : 0;
  }

  // A data chunk of `size` bytes starting at `offset`.
  void dataChunk(std::uint64_t offset, std::uint64_t size) {
    dataFound = true;
    result.cutShort = result.cutShort || size > remainingAfter(offset);
  }

  // The fmt chunk shared by RIFF, RIFX, RF64 and Wave64.
  void formatChunk(std::uint64_t offset, std::uint64_t size, bool bigEndian) {
    std::array<unsigned char, 28> fmt{};
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, fmt.size()));
    const std::size_t got = readAt(fd_, offset, fmt.data(), wanted);
    if (got < 8) {
      return;
    }
    const auto read16 = bigEndian ? bigEndian16 : littleEndian16;
    const auto read32 = bigEndian ? bigEndian32 : littleEndian32;
    result.formatTag = read16(fmt.data());
    result.sampleRate = read32(fmt.data() + 4);
    if (*result.formatTag == kExtensibleTag && got >= 26) {
      result.formatTag = read16(fmt.data() + 24);
    }
  }

  void commonChunk(std::uint64_t offset, std::uint64_t size) {
    std::array<unsigned char, 18> comm{};
    if (size < comm.size() || readAt(fd_, offset, comm.data(), comm.size()) != comm.size()) {
      return;
    }
    result.announcedFrames = bigEndian32(comm.data() + 2);
    result.sampleRate = extendedFloat(comm.data() + 8);
  }

  ContainerHeader result;
  bool dataFound = false;

 private:
  int fd_;
  std::uint64_t fileSize_;
};

// RIFF, RIFX and RF64: 8-byte chunk headers, even padding. The data chunk is
// required, so a header that ends at a chunk boundary before it is cut too.
void walkRiff(ChunkWalk& walk, bool bigEndian, bool rf64) {
  std::optional<std::uint64_t> ds64DataSize;
  std::uint64_t offset = 12;
  for (int i = 0; i < kMaxChunks; ++i) {
    std::array<unsigned char, 8> header{};
    if (!walk.readHeader(offset, header.data(), header.size())) {
      walk.result.cutShort = walk.result.cutShort || !walk.dataFound;
      return;
    }
    const std::uint32_t size =
        bigEndian ? bigEndian32(header.data() + 4) : littleEndian32(header.data() + 4);
    const std::uint64_t body = offset + 8;
    std::uint64_t bodySize = size;
    if (rf64 && std::memcmp(header.data(), "ds64", 4) == 0) {
      std::array<unsigned char, 16> sizes{};
      if (size >= sizes.size() && walk.read(body, sizes.data(), sizes.size()) == sizes.size()) {
        ds64DataSize = littleEndian64(sizes.data() + 8);
      }
    } else if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      walk.formatChunk(body, size, bigEndian);
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      const bool hasDs64Size = rf64 && ds64DataSize;
      if (size == kUnknownSize32 && !hasDs64Size) {
        // Left open by a streaming writer: the data runs to the end.
        walk.dataFound = true;
        return;
      }
      // libsndfile takes an RF64's data size from ds64 even when the chunk
      // gives one of its own, so both must fit.
      if (hasDs64Size) {
        walk.dataChunk(body, *ds64DataSize);
      }
      if (size != kUnknownSize32) {
        walk.dataChunk(body, size);
      } else {
        bodySize = *ds64DataSize;
      }
      if (walk.result.cutShort) {
        return;
      }
    }
    if (bodySize > walk.remainingAfter(body)) {
      return;  // a size pointing past the end cannot be followed
    }
    offset = body + bodySize + (bodySize & 1U);
  }
}

// Wave64: 16-byte GUID chunk ids, 64-bit sizes that include the 24-byte
// header, 8-byte alignment.
void walkWave64(ChunkWalk& walk) {
  static constexpr std::array<unsigned char, 12> kGuidTail = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                              0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  const auto isChunk = [](Bytes header, const char* name) {
    return std::memcmp(header, name, 4) == 0 &&
           std::memcmp(header + 4, kGuidTail.data(), kGuidTail.size()) == 0;
  };
  std::uint64_t offset = 40;
  for (int i = 0; i < kMaxChunks; ++i) {
    std::array<unsigned char, 24> header{};
    if (!walk.readHeader(offset, header.data(), header.size())) {
      walk.result.cutShort = walk.result.cutShort || !walk.dataFound;
      return;
    }
    const std::uint64_t size = littleEndian64(header.data() + 16);
    if (size < header.size()) {
      return;
    }
    const std::uint64_t body = offset + header.size();
    const std::uint64_t bodySize = size - header.size();
    if (isChunk(header.data(), "fmt ")) {
      walk.formatChunk(body, bodySize, false);
    } else if (isChunk(header.data(), "data")) {
      walk.dataChunk(body, bodySize);
      if (walk.result.cutShort) {
        return;
      }
    }
    const std::uint64_t padding = (8 - size % 8) % 8;
    if (bodySize > walk.remainingAfter(body) || padding > walk.remainingAfter(body) - bodySize) {
      return;
    }
    offset = body + bodySize + padding;
  }
}

// AIFF and AIFC: big-endian 8-byte chunk headers, even padding. SSND may be
// left out when COMM announces no frames.
void walkAiff(ChunkWalk& walk) {
  std::uint64_t offset = 12;
  for (int i = 0; i < kMaxChunks; ++i) {
    std::array<unsigned char, 8> header{};
    if (!walk.readHeader(offset, header.data(), header.size())) {
      return;
    }
    const std::uint32_t size = bigEndian32(header.data() + 4);
    const std::uint64_t body = offset + 8;
    if (std::memcmp(header.data(), "COMM", 4) == 0) {
      walk.commonChunk(body, size);
    } else if (std::memcmp(header.data(), "SSND", 4) == 0) {
      walk.dataChunk(body, size);
      if (walk.result.cutShort) {
        return;
      }
    }
    if (size > walk.remainingAfter(body)) {
      return;
    }
    offset = body + size + (size & 1U);
  }
}

}  // namespace

std::optional<ContainerHeader> readContainerHeader(int fd) {
  struct stat status {};
  std::array<unsigned char, 12> magic{};
  if (::fstat(fd, &status) != 0 || readAt(fd, 0, magic.data(), magic.size()) != magic.size()) {
    return std::nullopt;
  }
  const auto starts = [&](const char* text) { return std::memcmp(magic.data(), text, 4) == 0; };
  const auto form = [&](const char* text) { return std::memcmp(magic.data() + 8, text, 4) == 0; };
  ChunkWalk walk(fd, static_cast<std::uint64_t>(status.st_size));
  if ((starts("RIFF") || starts("RIFX")) && form("WAVE")) {
    walkRiff(walk, starts("RIFX"), false);
  } else if ((starts("RF64") || starts("BW64")) && form("WAVE")) {
    walkRiff(walk, false, true);
  } else if (starts("riff")) {
    walkWave64(walk);
  } else if (starts("FORM") && (form("AIFF") || form("AIFC"))) {
    walkAiff(walk);
  } else {
    return std::nullopt;
  }
  return walk.result;
}

}  // namespace tonalyx
