#include "tags/audio_region.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "failure_reason.h"

namespace cli {
namespace {

constexpr std::uint64_t kPiece = 1U << 20;

// The container's structure does not lead to the audio.
class NoAudioFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// pread on a descriptor, with the file's size at the start.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      failed(errno);
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
  }

  std::uint64_t size() const { return size_; }

  // Up to `count` bytes at `offset`; fewer only at the end of the file.
  std::string read(std::uint64_t offset, std::uint64_t count) const {
    if (offset >= size_) {
      return {};
    }
    std::string bytes(static_cast<std::size_t>(std::min(count, size_ - offset)), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        failed(errno);
      }
      if (got == 0) {
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  [[noreturn]] static void failed(int error) {
    throw std::runtime_error("cannot read the file to check its audio: " + systemErrorText(error));
  }

  int fd_;
  std::uint64_t size_ = 0;
};

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return value;
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::string encode64(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>(value >> (8 * i));
  }
  return bytes;
}

// A marker letter followed by numbers, 8 bytes each.
std::string record(char kind, std::initializer_list<std::uint64_t> numbers) {
  std::string bytes(1, kind);
  for (const std::uint64_t number : numbers) {
    bytes.append(encode64(number));
  }
  return bytes;
}

// Hands out the audio as a sequence of pieces; two files hold the same
// audio when the concatenations are equal. Pieces carry their own lengths
// where boundaries matter.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // False once there is nothing more.
  virtual bool next(std::string& piece) = 0;
};

struct Range {
  std::uint64_t offset;
  std::uint64_t length;
};

// The next piece of `range` after its first `done` bytes, at most kPiece
// long; false once the range is read.
bool nextPieceOf(const Reader& reader, const Range& range, std::uint64_t& done,
                 std::string& piece) {
  if (done >= range.length) {
    return false;
  }
  const std::uint64_t count = std::min(kPiece, range.length - done);
  piece = reader.read(range.offset + done, count);
  if (piece.size() != count) {
    // The range was clamped to the file; this cannot shrink in between.
    throw std::runtime_error("the file changed while its audio was checked");
  }
  done += count;
  return true;
}

// Byte ranges of the file, read a piece at a time, after a piece that
// gives their lengths.
class RangeSource final : public AudioSource {
 public:
  RangeSource(const Reader& reader, std::vector<Range> ranges)
      : reader_(reader), ranges_(std::move(ranges)) {
    for (const Range& range : ranges_) {
      lengths_ += encode64(range.length);
    }
  }

  bool next(std::string& piece) override {
    if (!lengths_.empty()) {
      piece = std::exchange(lengths_, {});
      return true;
    }
    while (index_ < ranges_.size()) {
      if (nextPieceOf(reader_, ranges_[index_], done_, piece)) {
        return true;
      }
      ++index_;
      done_ = 0;
    }
    return false;
  }

 private:
  const Reader& reader_;
  std::vector<Range> ranges_;
  std::string lengths_;
  std::size_t index_ = 0;
  std::uint64_t done_ = 0;
};

std::optional<std::uint64_t> tagEnd(const Reader& reader, std::uint64_t offset) {
  const std::string header = reader.read(offset, 10);
  if (header.size() < 10 || header.compare(0, 3, "ID3") != 0 ||
      static_cast<unsigned char>(header[3]) == 0xFF ||
      static_cast<unsigned char>(header[4]) == 0xFF) {
    return std::nullopt;
  }
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    const auto byte = static_cast<unsigned char>(header[i]);
    if (byte >= 0x80) {
      return std::nullopt;
    }
    size = size << 7 | byte;
  }
  std::uint64_t end = offset + 10 + size;
  if ((static_cast<unsigned char>(header[5]) & 0x10) != 0 && reader.read(end, 3) == "3DI") {
    end += 10;
  }
  return end;
}

// An APEv2 tag ending at `end`: its size, header included, or 0.
std::uint64_t apeTagSizeBefore(const Reader& reader, std::uint64_t end) {
  constexpr std::uint64_t kFooter = 32;
  if (end < kFooter || reader.read(end - kFooter, 8) != "APETAGEX") {
    return 0;
  }
  const std::string footer = reader.read(end - kFooter, kFooter);
  if (footer.size() < kFooter) {
    return 0;
  }
  const bool hasHeader = (littleEndian32(footer, 20) & 0x80000000U) != 0;
  const std::uint64_t size = std::uint64_t{littleEndian32(footer, 12)} + (hasHeader ? kFooter : 0);
  return size >= kFooter && size <= end ? size : 0;
}

std::vector<Range> mp3Ranges(const Reader& reader) {
  const std::uint64_t start = std::min(tagEnd(reader, 0).value_or(0), reader.size());
  // The trailing ID3v1 and APEv2 tags are tags, which the writer may change
  // (it takes stale gain fields out of an APEv2 tag).
  std::uint64_t end = reader.size();
  if (end >= start + 128 && reader.read(end - 128, 3) == "TAG") {
    end -= 128;
  }
  const std::uint64_t ape = apeTagSizeBefore(reader, end);
  if (ape > 0 && end - ape >= start) {
    end -= ape;
  }
  return {{start, end - start}};
}

std::vector<Range> flacRanges(const Reader& reader) {
  std::uint64_t position = tagEnd(reader, 0).value_or(0);
  if (reader.read(position, 4) != "fLaC") {
    throw NoAudioFound("cannot find the FLAC stream to check its audio");
  }
  position += 4;
  for (bool last = false; !last;) {
    const std::string header = reader.read(position, 4);
    if (header.size() < 4) {
      throw NoAudioFound("cannot find the FLAC frames to check the audio");
    }
    last = (static_cast<unsigned char>(header[0]) & 0x80) != 0;
    position += 4 + (bigEndian32(header, 0) & 0xFFFFFF);
  }
  std::uint64_t end = reader.size();
  if (end >= position + 128 && reader.read(end - 128, 3) == "TAG") {
    end -= 128;
  }
  if (position > end) {
    throw NoAudioFound("cannot find the FLAC frames to check the audio");
  }
  return {{position, end - position}};
}

// The content of the first chunk of each wanted name, in the order wanted,
// of a RIFF ("RIFF", little-endian) or IFF ("FORM", big-endian) file.
std::vector<Range> chunkRanges(const Reader& reader, const char* container,
                               const std::vector<std::string>& wanted) {
  const bool bigEndian = std::strcmp(container, "FORM") == 0;
  if (reader.read(0, 4) != container) {
    throw NoAudioFound(std::string("cannot find the ") + container + " header to check the audio");
  }
  std::map<std::string, Range> found;
  std::uint64_t position = 12;
  while (position + 8 <= reader.size()) {
    const std::string header = reader.read(position, 8);
    const std::string name = header.substr(0, 4);
    const std::uint64_t size = bigEndian ? bigEndian32(header, 4) : littleEndian32(header, 4);
    const std::uint64_t content = position + 8;
    found.try_emplace(name, Range{content, std::min(size, reader.size() - content)});
    position = content + size;
    // A pad byte after odd sizes, when it is there.
    if ((size & 1) != 0 && reader.read(position, 1) == std::string(1, '\0')) {
      ++position;
    }
  }
  std::vector<Range> ranges;
  for (const auto& name : wanted) {
    const auto chunk = found.find(name);
    if (chunk == found.end()) {
      throw NoAudioFound("cannot find the " + name + " chunk to check the audio");
    }
    ranges.push_back(chunk->second);
  }
  return ranges;
}

// The packets of an Ogg file, each with its stream and length, then each
// stream's last granule position; bytes that are not pages (a cut or
// damaged end) as a piece of their own.
class OggSource final : public AudioSource {
 public:
  explicit OggSource(const Reader& reader) : reader_(reader) {}

  bool next(std::string& piece) override {
    while (pending_.empty() && !ended_) {
      readPage();
    }
    if (pending_.empty()) {
      return false;
    }
    piece = std::move(pending_.front());
    pending_.pop_front();
    return true;
  }

 private:
  struct Stream {
    std::uint64_t packets = 0;
    std::string partial;
    std::optional<std::uint64_t> granule;
  };

  void emitPacket(std::uint32_t serial, Stream& stream) {
    const std::uint64_t index = stream.packets++;
    std::string packet = std::exchange(stream.partial, {});
    // The first stream's second packet is its comment header: the tags.
    if (serial == firstSerial_ && index == 1) {
      return;
    }
    pending_.push_back(record('P', {serial, index, packet.size()}));
    pending_.push_back(std::move(packet));
  }

  void finish() {
    ended_ = true;
    if (position_ < reader_.size()) {
      pending_.push_back(record('T', {reader_.size() - position_}));
      for (std::uint64_t at = position_; at < reader_.size(); at += kPiece) {
        pending_.push_back(reader_.read(at, kPiece));
      }
    }
    for (auto& [serial, stream] : streams_) {
      if (!stream.partial.empty()) {
        emitPacket(serial, stream);
      }
      pending_.push_back(
          record('G', {serial, stream.granule ? 1U : 0U, stream.granule.value_or(0)}));
    }
  }

  void readPage() {
    const std::string header = reader_.read(position_, 27);
    if (header.size() < 27 || header.compare(0, 4, "OggS") != 0) {
      finish();
      return;
    }
    const auto segments = static_cast<unsigned char>(header[26]);
    const std::string lacing = reader_.read(position_ + 27, segments);
    std::uint64_t bodySize = 0;
    for (const char value : lacing) {
      bodySize += static_cast<unsigned char>(value);
    }
    const std::uint64_t bodyAt = position_ + 27 + segments;
    if (lacing.size() < segments || bodyAt + bodySize > reader_.size()) {
      finish();
      return;
    }
    const std::string body = reader_.read(bodyAt, bodySize);
    const std::uint32_t serial = littleEndian32(header, 14);
    if (streams_.empty()) {
      firstSerial_ = serial;
    }
    Stream& stream = streams_[serial];
    std::size_t at = 0;
    for (const char value : lacing) {
      const auto length = static_cast<unsigned char>(value);
      stream.partial.append(body, at, length);
      at += length;
      if (length < 255) {
        emitPacket(serial, stream);
      }
    }
    const std::uint64_t granule =
        std::uint64_t{littleEndian32(header, 6)} | std::uint64_t{littleEndian32(header, 10)} << 32;
    if (granule != ~std::uint64_t{0}) {
      stream.granule = granule;
    }
    position_ = bodyAt + bodySize;
  }

  const Reader& reader_;
  std::uint64_t position_ = 0;
  bool ended_ = false;
  std::uint32_t firstSerial_ = 0;
  std::map<std::uint32_t, Stream> streams_;
  std::deque<std::string> pending_;
};

// Everything before the trailing APEv2 tag and an ID3v1 tag after it: the
// whole stream of WavPack, Monkey's Audio and Musepack files.
std::vector<Range> apeTaggedRanges(const Reader& reader) {
  std::uint64_t end = reader.size();
  if (end >= 128 && reader.read(end - 128, 3) == "TAG") {
    end -= 128;
  }
  const std::uint64_t ape = apeTagSizeBefore(reader, end);
  if (ape > 0 && ape <= end) {
    end -= ape;
  }
  if (end == 0) {
    throw NoAudioFound("cannot find the stream before the APEv2 tag to check the audio");
  }
  return {{0, end}};
}

std::uint64_t littleEndian64(const std::string& bytes, std::size_t at) {
  return std::uint64_t{littleEndian32(bytes, at)} | std::uint64_t{littleEndian32(bytes, at + 4)}
                                                        << 32;
}

// The ASF data object, whole: its header (the file's identifier and packet
// count) and every data packet. Tags live in the header object before it.
std::vector<Range> asfRanges(const Reader& reader) {
  static const std::string kDataObject(
      "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  std::uint64_t position = 0;
  while (position + 24 <= reader.size()) {
    const std::string header = reader.read(position, 24);
    const std::uint64_t size = littleEndian64(header, 16);
    if (size < 24) {
      break;
    }
    if (header.compare(0, 16, kDataObject) == 0) {
      return {{position, std::min(size, reader.size() - position)}};
    }
    position += size;
  }
  throw NoAudioFound("cannot find the ASF data object to check the audio");
}

// Pieces that are either bytes of the file or text made from its
// structure, after a piece that gives their lengths.
class PieceSource final : public AudioSource {
 public:
  struct Piece {
    Range range{0, 0};
    std::string made;  // used when range.length is 0
  };

  PieceSource(const Reader& reader, std::vector<Piece> pieces)
      : reader_(reader), pieces_(std::move(pieces)) {
    for (const Piece& piece : pieces_) {
      lengths_ += encode64(piece.range.length > 0 ? piece.range.length : piece.made.size());
    }
  }

  bool next(std::string& piece) override {
    if (!lengths_.empty()) {
      piece = std::exchange(lengths_, {});
      return true;
    }
    while (index_ < pieces_.size()) {
      const Piece& current = pieces_[index_];
      if (current.range.length == 0) {
        ++index_;
        piece = current.made;
        return true;
      }
      if (nextPieceOf(reader_, current.range, done_, piece)) {
        return true;
      }
      ++index_;
      done_ = 0;
    }
    return false;
  }

 private:
  const Reader& reader_;
  std::vector<Piece> pieces_;
  std::string lengths_;
  std::size_t index_ = 0;
  std::uint64_t done_ = 0;
};

std::uint64_t bigEndian64(const std::string& bytes, std::size_t at) {
  return std::uint64_t{bigEndian32(bytes, at)} << 32 | bigEndian32(bytes, at + 4);
}

struct Mp4Atom {
  std::string type;
  std::uint64_t content = 0;  // offset of the content, after the header
  std::uint64_t end = 0;
};

// The atoms between `begin` and `end`.
std::vector<Mp4Atom> mp4Atoms(const Reader& reader, std::uint64_t begin, std::uint64_t end) {
  std::vector<Mp4Atom> atoms;
  for (std::uint64_t position = begin; position + 8 <= end;) {
    const std::string header = reader.read(position, 16);
    std::uint64_t size = bigEndian32(header, 0);
    std::uint64_t headerSize = 8;
    if (size == 1 && header.size() == 16) {
      size = bigEndian64(header, 8);
      headerSize = 16;
    } else if (size == 0) {
      size = end - position;
    }
    if (size < headerSize || size > end - position) {
      throw NoAudioFound("cannot follow the MP4 atoms to check the audio");
    }
    atoms.push_back({header.substr(4, 4), position + headerSize, position + size});
    position += size;
  }
  return atoms;
}

// The audio of an MP4 file: every atom at the top but "moov" and "free"
// padding ("mdat" holds the audio), and the sample descriptions and tables
// of each track, "moov" read without its "udta" (where the tags are) and
// without padding. Chunk offsets ("stco",
// "co64") move when the tags before the audio grow, so they are compared
// relative to the start of the first "mdat" payload.
void mp4MoovPieces(const Reader& reader, std::uint64_t begin, std::uint64_t end,
                   std::uint64_t mdatStart, std::vector<PieceSource::Piece>& pieces) {
  static const std::vector<std::string> kContainers = {"trak", "mdia", "minf",
                                                       "stbl", "edts", "dinf"};
  for (const Mp4Atom& atom : mp4Atoms(reader, begin, end)) {
    if (atom.type == "udta" || atom.type == "free" || atom.type == "skip") {
      continue;
    }
    if (std::find(kContainers.begin(), kContainers.end(), atom.type) != kContainers.end()) {
      pieces.push_back({{0, 0}, "<" + atom.type});
      mp4MoovPieces(reader, atom.content, atom.end, mdatStart, pieces);
      pieces.push_back({{0, 0}, ">" + atom.type});
      continue;
    }
    if (atom.type == "stco" || atom.type == "co64") {
      const std::string table = reader.read(atom.content, atom.end - atom.content);
      const std::size_t width = atom.type == "stco" ? 4 : 8;
      std::string rebased = atom.type;
      for (std::size_t at = 8; at + width <= table.size(); at += width) {
        const std::uint64_t offset = width == 4 ? bigEndian32(table, at) : bigEndian64(table, at);
        rebased += encode64(offset - mdatStart);
      }
      pieces.push_back({{0, 0}, rebased});
      continue;
    }
    pieces.push_back({{0, 0}, atom.type});
    if (atom.end > atom.content) {
      pieces.push_back({{atom.content, atom.end - atom.content}, {}});
    }
  }
}

std::unique_ptr<AudioSource> mp4Audio(const Reader& reader) {
  const auto top = mp4Atoms(reader, 0, reader.size());
  std::optional<std::uint64_t> mdatStart;
  for (const Mp4Atom& atom : top) {
    if (atom.type == "mdat" && !mdatStart) {
      mdatStart = atom.content;
    }
  }
  const auto moov =
      std::find_if(top.begin(), top.end(), [](const Mp4Atom& atom) { return atom.type == "moov"; });
  if (!mdatStart || moov == top.end()) {
    throw NoAudioFound("cannot find the MP4 \"moov\" and \"mdat\" atoms to check the audio");
  }
  std::vector<PieceSource::Piece> pieces;
  mp4MoovPieces(reader, moov->content, moov->end, *mdatStart, pieces);
  // Then the audio, and every other atom at the top (the file type, movie
  // fragments), whole.
  for (const Mp4Atom& atom : top) {
    if (atom.type == "moov" || atom.type == "free" || atom.type == "skip") {
      continue;
    }
    pieces.push_back({{0, 0}, atom.type});
    if (atom.end > atom.content) {
      pieces.push_back({{atom.content, atom.end - atom.content}, {}});
    }
  }
  return std::make_unique<PieceSource>(reader, std::move(pieces));
}

std::unique_ptr<AudioSource> audioOf(const Reader& reader, TagFormat format) {
  switch (format) {
    case TagFormat::Mp3:
      return std::make_unique<RangeSource>(reader, mp3Ranges(reader));
    case TagFormat::Flac:
      return std::make_unique<RangeSource>(reader, flacRanges(reader));
    case TagFormat::Wav:
      return std::make_unique<RangeSource>(reader, chunkRanges(reader, "RIFF", {"fmt ", "data"}));
    case TagFormat::Aiff:
      return std::make_unique<RangeSource>(reader, chunkRanges(reader, "FORM", {"COMM", "SSND"}));
    case TagFormat::OggVorbis:
    case TagFormat::OggOpus:
      return std::make_unique<OggSource>(reader);
    case TagFormat::WavPack:
    case TagFormat::Ape:
    case TagFormat::Musepack:
      return std::make_unique<RangeSource>(reader, apeTaggedRanges(reader));
    case TagFormat::Asf:
      return std::make_unique<RangeSource>(reader, asfRanges(reader));
    case TagFormat::Mp4:
      return mp4Audio(reader);
  }
  throw std::logic_error("unknown tag format");
}

// The next piece, skipping empty ones; false at the end.
bool refill(AudioSource& source, std::string& piece, std::size_t& used) {
  while (used == piece.size()) {
    if (!source.next(piece)) {
      return false;
    }
    used = 0;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> id3v2TagEnd(int fd, std::uint64_t offset) {
  return tagEnd(Reader(fd), offset);
}

bool clearMissingId3v2Footer(int fd) {
  const Reader reader(fd);
  const std::string header = reader.read(0, 10);
  if (!tagEnd(reader, 0) || (static_cast<unsigned char>(header[5]) & 0x10) == 0) {
    return false;
  }
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    size = size << 7 | static_cast<unsigned char>(header[i]);
  }
  if (reader.read(10 + size, 3) == "3DI") {
    return false;
  }
  const char flags = static_cast<char>(static_cast<unsigned char>(header[5]) & ~0x10U);
  for (;;) {
    const ssize_t written = ::pwrite(fd, &flags, 1, 5);
    if (written == 1) {
      return true;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    throw std::runtime_error("cannot write the copy: " +
                             systemErrorText(written < 0 ? errno : EIO));
  }
}

bool sameAudio(int originalFd, int copyFd, TagFormat format) {
  const Reader original(originalFd);
  const Reader copy(copyFd);
  const auto expected = audioOf(original, format);
  std::unique_ptr<AudioSource> found;
  try {
    found = audioOf(copy, format);
  } catch (const NoAudioFound&) {
    // The copy's structure is broken where the original's is not.
    return false;
  }
  std::string a;
  std::string b;
  std::size_t usedA = 0;
  std::size_t usedB = 0;
  for (;;) {
    const bool moreA = refill(*expected, a, usedA);
    const bool moreB = refill(*found, b, usedB);
    if (!moreA || !moreB) {
      return moreA == moreB;
    }
    const std::size_t count = std::min(a.size() - usedA, b.size() - usedB);
    if (std::memcmp(a.data() + usedA, b.data() + usedB, count) != 0) {
      return false;
    }
    usedA += count;
    usedB += count;
  }
}

}  // namespace cli
