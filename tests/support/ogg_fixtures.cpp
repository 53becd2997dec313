/*
 * Checks and edits Ogg data as byte strings, page by page. Each page's length is read from its own
 * segment table, and that length tells where the next page starts and which bytes the checksum
 * covers. The comment header rewrite therefore replaces the page first and refreshes its checksum
 * last.
 */
#include "ogg_fixtures.h"

#include <cstdint>
#include <stdexcept>

#include "temp_dir.h"

namespace test_support {
namespace {

constexpr std::size_t kPageHeader = 27;

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Ogg's page checksum, computed bit by bit: CRC-32 with polynomial
// 0x04c11db7, not reflected, from 0.
std::uint32_t pageChecksum(const std::string& page) {
  std::uint32_t crc = 0;
  for (const char byte : page) {
    crc ^= std::uint32_t{static_cast<unsigned char>(byte)} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000U) != 0 ? (crc << 1) ^ 0x04c11db7U : crc << 1;
    }
  }
  return crc;
}

// The segment table follows the fixed header, one byte per segment, and its entries add up to the
// body size: entries 255 and 90 give 27 + 2 + 345 = 374 bytes. Throws std::out_of_range when the
// header or table is cut short.
std::size_t pageSize(const std::string& bytes, std::size_t at) {
  const auto segments = static_cast<unsigned char>(bytes.at(at + 26));
  std::size_t size = kPageHeader + segments;
  for (std::size_t i = 0; i < segments; ++i) {
    size += static_cast<unsigned char>(bytes.at(at + kPageHeader + i));
  }
  return size;
}

}  // namespace

void refreshOggPageChecksum(std::string& bytes, std::size_t at) {
  const std::size_t size = pageSize(bytes, at);
  // The checksum is taken over the page with its own field zeroed, so the old value has to go
  // first.
  bytes.replace(at + 22, 4, 4, '\0');
  const std::uint32_t crc = pageChecksum(bytes.substr(at, size));
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + 22 + i] = static_cast<char>(crc >> (8 * i));
  }
}

bool oggPagesHold(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The last test makes sure the whole segment table is present, so a truncated page gives false
    // instead of an exception from pageSize.
    if (bytes.size() - at < kPageHeader || bytes.compare(at, 4, "OggS") != 0 ||
        bytes.size() - at < kPageHeader + static_cast<unsigned char>(bytes[at + 26])) {
      return false;
    }
    const std::size_t size = pageSize(bytes, at);
    if (bytes.size() - at < size) {
      return false;
    }
    std::string page = bytes.substr(at, size);
    page.replace(22, 4, 4, '\0');
    if (pageChecksum(page) != littleEndian32(bytes, at + 22)) {
      return false;
    }
    at += size;
  }
  return true;
}

void removeOpusCommentPadding(const std::string& path) {
  std::string bytes = readFileBytes(path);
  const std::size_t at = pageSize(bytes, 0);
  const std::size_t size = pageSize(bytes, at);
  const auto segments = static_cast<unsigned char>(bytes.at(at + 26));
  const std::string body = bytes.substr(at + kPageHeader + segments, size - kPageHeader - segments);
  if (body.compare(0, 8, "OpusTags") != 0 ||
      static_cast<unsigned char>(bytes[at + kPageHeader + segments - 1]) == 255) {
    throw std::runtime_error("not an Opus comment header alone on its page: " + path);
  }
  // The signature, the vendor string, the count and the fields.
  std::size_t end = 8 + 4 + littleEndian32(body, 8);
  const std::uint32_t count = littleEndian32(body, end);
  end += 4;
  for (std::uint32_t field = 0; field < count; ++field) {
    end += 4 + littleEndian32(body, end);
  }
  std::string page = bytes.substr(at, kPageHeader);
  // A packet ends with a table entry below 255: 600 bytes give 255, 255, 90, and 510 give 255,
  // 255, 0, hence end / 255 + 1 entries.
  page[26] = static_cast<char>(end / 255 + 1);
  page.append(end / 255, static_cast<char>(255));
  page.push_back(static_cast<char>(end % 255));
  page += body.substr(0, end);
  bytes.replace(at, size, page);
  refreshOggPageChecksum(bytes, at);
  writeFileBytes(path, bytes);
}

}  // namespace test_support
