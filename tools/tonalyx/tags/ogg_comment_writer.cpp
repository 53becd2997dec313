#include "tags/ogg_comment_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "failure_reason.h"
#include "fileio/file_content.h"

namespace cli {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kPageHeaderSize = 27;
constexpr std::size_t kMaxSegments = 255;
// Far more pages than the largest comment header (cover art included) and
// a setup header take.
constexpr std::size_t kMaxHeaderPages = 4096;
// The tail is moved back in pieces of this size when the header grows.
constexpr std::size_t kMovePiece = 1U << 20;
constexpr unsigned char kBeginsStream = 0x02;

constexpr std::string_view kVorbisSignature{"\x03vorbis", 7};
constexpr std::string_view kOpusSignature{"OpusTags", 8};

// The Ogg page checksum: CRC-32, polynomial 0x04c11db7, not reflected,
// starting from 0, over the page with its checksum field zeroed.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t index = 0; index < 256; ++index) {
    std::uint32_t value = index << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000U) != 0 ? (value << 1) ^ 0x04c11db7U : value << 1;
    }
    table[index] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

std::uint32_t pageChecksum(const Bytes& page) {
  std::uint32_t crc = 0;
  for (const unsigned char byte : page) {
    crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xff];
  }
  return crc;
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void putLittleEndian32(unsigned char* bytes, std::uint32_t value) {
  for (int at = 0; at < 4; ++at) {
    bytes[at] = static_cast<unsigned char>(value >> (8 * at));
  }
}

[[noreturn]] void failRead() {
  throw std::runtime_error("cannot read the file's tags: " +
                           systemErrorText(errno != 0 ? errno : EIO));
}

[[noreturn]] void failWrite() {
  throw std::runtime_error("cannot write the tags: " + systemErrorText(errno != 0 ? errno : EIO));
}

// One page as read: its header fields are kept as they are, lacing values
// and body replaced.
struct Page {
  std::uint64_t offset = 0;
  Bytes header;  // the 27 fixed bytes
  Bytes lacing;
  Bytes body;

  std::uint32_t serial() const { return littleEndian32(header.data() + 14); }
  // Header pages carry granule position 0, or -1 (all bits set: none) where
  // no packet ends on them, as in the middle of a long comment header
  // (cover art). The rewrite keeps where packets end, so both stay right.
  bool granuleFitsHeader() const {
    const auto granuleIs = [&](unsigned char value) {
      return std::all_of(header.begin() + 6, header.begin() + 14,
                         [value](unsigned char b) { return b == value; });
    };
    const bool packetEnds = std::any_of(lacing.begin(), lacing.end(),
                                        [](unsigned char value) { return value < kMaxSegments; });
    return granuleIs(0) || (!packetEnds && granuleIs(0xff));
  }
  std::uint64_t end() const { return offset + header.size() + lacing.size() + body.size(); }
};

class PageReader {
 public:
  PageReader(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

  // The page at `offset`; nothing where no whole page is.
  std::optional<Page> read(std::uint64_t offset) const {
    Page page;
    page.offset = offset;
    page.header = fetch(offset, kPageHeaderSize);
    if (page.header.empty() || !std::equal(page.header.begin(), page.header.begin() + 4, "OggS") ||
        page.header[4] != 0) {
      return std::nullopt;
    }
    page.lacing = fetch(offset + kPageHeaderSize, page.header[26]);
    if (page.lacing.size() != page.header[26]) {
      return std::nullopt;
    }
    std::size_t bodySize = 0;
    for (const unsigned char value : page.lacing) {
      bodySize += value;
    }
    page.body = fetch(offset + kPageHeaderSize + page.lacing.size(), bodySize);
    if (page.body.size() != bodySize) {
      return std::nullopt;
    }
    return page;
  }

 private:
  // `size` bytes at `offset`, or none when the file ends before.
  Bytes fetch(std::uint64_t offset, std::size_t size) const {
    if (offset + size > fileSize_) {
      return {};
    }
    Bytes bytes(size);
    errno = 0;
    if (!tonalyx::readAllAt(fd_, bytes, static_cast<off_t>(offset))) {
      failRead();
    }
    return bytes;
  }

  int fd_;
  std::uint64_t fileSize_;
};

// Where a header page ends: in packet `packet`, after `segments` of its
// lacing values, and whether that ends the packet.
struct PageEnd {
  std::size_t packet = 0;
  std::size_t segments = 0;
  bool endsPacket = false;
};

// The pages that hold the comment header (and, for Vorbis, the setup
// header after it), and those packets.
struct HeaderPages {
  std::vector<Page> pages;
  std::vector<PageEnd> ends;
  std::vector<Bytes> packets;
};

std::optional<HeaderPages> readHeaderPages(const PageReader& reader, std::size_t packetCount) {
  const std::optional<Page> first = reader.read(0);
  // The identification header is alone on the stream's first page.
  if (!first || (first->header[5] & kBeginsStream) == 0 || first->lacing.empty() ||
      first->lacing.back() == kMaxSegments ||
      std::count_if(first->lacing.begin(), first->lacing.end(),
                    [](unsigned char value) { return value < kMaxSegments; }) != 1) {
    return std::nullopt;
  }
  HeaderPages headers;
  headers.packets.emplace_back();
  std::size_t segments = 0;
  std::uint64_t offset = first->end();
  while (headers.packets.size() <= packetCount) {
    std::optional<Page> page = reader.read(offset);
    if (!page || headers.pages.size() == kMaxHeaderPages || page->serial() != first->serial() ||
        !page->granuleFitsHeader() || page->lacing.empty()) {
      return std::nullopt;
    }
    std::size_t at = 0;
    PageEnd end;
    for (const unsigned char value : page->lacing) {
      if (headers.packets.size() > packetCount) {
        return std::nullopt;  // audio on a header page
      }
      Bytes& packet = headers.packets.back();
      packet.insert(packet.end(), page->body.begin() + static_cast<std::ptrdiff_t>(at),
                    page->body.begin() + static_cast<std::ptrdiff_t>(at + value));
      at += value;
      ++segments;
      end = {headers.packets.size() - 1, segments, value < kMaxSegments};
      if (value < kMaxSegments) {
        headers.packets.emplace_back();
        segments = 0;
      }
    }
    offset = page->end();
    headers.pages.push_back(std::move(*page));
    headers.ends.push_back(end);
  }
  headers.packets.pop_back();  // the empty one begun after the last
  return headers;
}

// Reads a little-endian length at `at` and moves past it and what it counts.
bool skipCounted(const Bytes& packet, std::size_t& at) {
  if (packet.size() - at < 4) {
    return false;
  }
  const std::uint32_t length = littleEndian32(packet.data() + at);
  at += 4;
  if (packet.size() - at < length) {
    return false;
  }
  at += length;
  return true;
}

// Where the field list of a comment header ends (after the signature, the
// vendor string and the fields); nothing when it is damaged.
std::optional<std::size_t> endOfFields(const Bytes& packet, std::size_t signatureSize) {
  std::size_t at = signatureSize;
  if (!skipCounted(packet, at) || packet.size() - at < 4) {
    return std::nullopt;
  }
  const std::uint32_t count = littleEndian32(packet.data() + at);
  at += 4;
  for (std::uint32_t field = 0; field < count; ++field) {
    if (!skipCounted(packet, at)) {
      return std::nullopt;
    }
  }
  return at;
}

std::vector<unsigned char> lacingOf(std::size_t size) {
  std::vector<unsigned char> lacing(size / kMaxSegments, static_cast<unsigned char>(kMaxSegments));
  lacing.push_back(static_cast<unsigned char>(size % kMaxSegments));
  return lacing;
}

// The packets laid out in as many pages as before, each ending where its
// predecessor did: after the same packet, or after as many of a packet's
// segments. Nothing when a page would hold no segment or too many.
std::optional<Bytes> paginate(const HeaderPages& old, const std::vector<Bytes>& packets) {
  std::vector<std::size_t> firstSegment;  // of each packet, in the flat lacing
  Bytes lacing;
  Bytes body;
  for (const Bytes& packet : packets) {
    firstSegment.push_back(lacing.size());
    const Bytes values = lacingOf(packet.size());
    lacing.insert(lacing.end(), values.begin(), values.end());
    body.insert(body.end(), packet.begin(), packet.end());
  }
  firstSegment.push_back(lacing.size());
  Bytes pages;
  std::size_t segment = 0;
  std::size_t byte = 0;
  for (std::size_t index = 0; index < old.pages.size(); ++index) {
    const PageEnd& end = old.ends[index];
    const std::size_t packetSegments = firstSegment[end.packet + 1] - firstSegment[end.packet];
    if (!end.endsPacket && end.segments >= packetSegments) {
      return std::nullopt;
    }
    const std::size_t last =
        firstSegment[end.packet] + (end.endsPacket ? packetSegments : end.segments);
    if (last <= segment || last - segment > kMaxSegments) {
      return std::nullopt;
    }
    Bytes page = old.pages[index].header;
    page[26] = static_cast<unsigned char>(last - segment);
    std::fill(page.begin() + 22, page.begin() + 26, 0);
    page.insert(page.end(), lacing.begin() + static_cast<std::ptrdiff_t>(segment),
                lacing.begin() + static_cast<std::ptrdiff_t>(last));
    std::size_t bodySize = 0;
    for (std::size_t at = segment; at < last; ++at) {
      bodySize += lacing[at];
    }
    page.insert(page.end(), body.begin() + static_cast<std::ptrdiff_t>(byte),
                body.begin() + static_cast<std::ptrdiff_t>(byte + bodySize));
    putLittleEndian32(page.data() + 22, pageChecksum(page));
    pages.insert(pages.end(), page.begin(), page.end());
    segment = last;
    byte += bodySize;
  }
  return pages;
}

// Moves the bytes from `from` to the end of the file `by` bytes back,
// starting at the end so that nothing is overwritten before it is moved.
void moveTail(int fd, std::uint64_t from, std::uint64_t fileSize, std::uint64_t by) {
  Bytes piece;
  std::uint64_t end = fileSize;
  while (end > from) {
    const std::uint64_t start = end - std::min<std::uint64_t>(kMovePiece, end - from);
    piece.resize(static_cast<std::size_t>(end - start));
    errno = 0;
    if (!tonalyx::readAllAt(fd, piece, static_cast<off_t>(start))) {
      failRead();
    }
    if (!tonalyx::writeAllAt(fd, piece, static_cast<off_t>(start + by))) {
      failWrite();
    }
    end = start;
  }
}

}  // namespace

bool writeOggComment(int fd, TagFormat format, std::span<const unsigned char> comment) {
  const bool vorbis = format == TagFormat::OggVorbis;
  if (!vorbis && format != TagFormat::OggOpus) {
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    failRead();
  }
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  const PageReader reader(fd, fileSize);
  // Vorbis: the comment and setup headers; Opus: the comment header.
  const std::optional<HeaderPages> old = readHeaderPages(reader, vorbis ? 2 : 1);
  if (!old) {
    return false;
  }
  const std::string_view signature = vorbis ? kVorbisSignature : kOpusSignature;
  const Bytes& oldComment = old->packets.front();
  if (oldComment.size() < signature.size() ||
      !std::equal(signature.begin(), signature.end(), oldComment.begin())) {
    return false;
  }
  const std::optional<std::size_t> fieldsEnd = endOfFields(oldComment, signature.size());
  if (!fieldsEnd) {
    return false;
  }
  const bool trailing = *fieldsEnd < oldComment.size();
  // Vorbis: the framing bit must be there. Opus: data after the fields
  // whose first bit is set is to be kept by editors; padding starts clear.
  if (vorbis ? !trailing || (oldComment[*fieldsEnd] & 1U) == 0
             : trailing && (oldComment[*fieldsEnd] & 1U) != 0) {
    return false;
  }

  Bytes packet(signature.begin(), signature.end());
  packet.insert(packet.end(), comment.begin(), comment.end());
  if (vorbis) {
    packet.push_back(1);  // the framing bit
  }
  const std::size_t padded =
      packet.size() <= oldComment.size() ? oldComment.size() : packet.size() + kOggCommentPadding;
  packet.resize(padded, 0);
  std::vector<Bytes> packets = old->packets;
  packets.front() = std::move(packet);
  const std::optional<Bytes> pages = paginate(*old, packets);
  if (!pages) {
    return false;
  }

  const std::uint64_t start = old->pages.front().offset;
  const std::uint64_t end = old->pages.back().end();
  if (pages->size() < end - start) {
    return false;  // cannot happen: the header never shrinks
  }
  if (pages->size() > end - start) {
    moveTail(fd, end, fileSize, pages->size() - (end - start));
  }
  if (!tonalyx::writeAllAt(fd, *pages, static_cast<off_t>(start))) {
    failWrite();
  }
  return true;
}

}  // namespace cli
