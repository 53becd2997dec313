#include "decode/open_by_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "core/file_path.h"
#include "decode/compressed_reader.h"
#include "decode/container_layout.h"
#include "decode/more_decoders.h"
#include "decode/mp3_decoder.h"
#include "decode/wav_decoder.h"
#include "fileio/unique_fd.h"

namespace tonalyx {
namespace {

// Enough for the signatures, and for the codec id of the first Ogg packet,
// which starts right after the first page's segment table.
constexpr std::size_t kHeadBytes = 64;
using Head = std::array<unsigned char, kHeadBytes>;

bool startsWith(const Head& head, std::size_t size, const char* magic, std::size_t at = 0) {
  const std::size_t length = std::strlen(magic);
  return at + length <= size && std::memcmp(head.data() + at, magic, length) == 0;
}

// The codec of the first packet of an Ogg stream; None for one the library
// does not decode (Speex, Theora, ...).
AudioCodec oggCodec(const Head& head, std::size_t size) {
  constexpr std::size_t kSegmentCountAt = 26;
  if (size <= kSegmentCountAt) {
    return AudioCodec::None;
  }
  const std::size_t packetAt = kSegmentCountAt + 1 + head[kSegmentCountAt];
  if (startsWith(head, size, "\x01vorbis", packetAt)) {
    return AudioCodec::Vorbis;
  }
  if (startsWith(head, size, "OpusHead", packetAt)) {
    return AudioCodec::Opus;
  }
  if (startsWith(head, size,
                 "\x7f"
                 "FLAC",
                 packetAt)) {
    return AudioCodec::Flac;
  }
  return AudioCodec::None;
}

struct Signature {
  AudioCodec codec = AudioCodec::None;
  bool ogg = false;                   // an Ogg stream, maybe of a codec the library cannot read
  std::optional<MoreContainer> more;  // for the decoder installed apart
};

// The containers left to the installed decoder.
std::optional<MoreContainer> moreContainer(const Head& head, std::size_t size) {
  static const unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (startsWith(head, size, "ftyp", 4) || startsWith(head, size, "moov", 4)) {
    return MoreContainer::Mp4;
  }
  if (startsWith(head, size, "wvpk")) {
    return MoreContainer::WavPack;
  }
  if (startsWith(head, size, "MAC ")) {
    return MoreContainer::Ape;
  }
  if (startsWith(head, size, "MPCK") || startsWith(head, size, "MP+")) {
    return MoreContainer::Musepack;
  }
  if (size >= sizeof kAsfHeader && std::memcmp(head.data(), kAsfHeader, sizeof kAsfHeader) == 0) {
    return MoreContainer::Asf;
  }
  // An ADTS frame: the 12-bit sync word and layer 0, which no MPEG audio
  // frame uses, so raw AAC is never taken for MP3.
  if (size >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) {
    return MoreContainer::Adts;
  }
  return std::nullopt;
}

Signature recognise(const Head& head, std::size_t size) {
  if (const auto more = moreContainer(head, size)) {
    return {AudioCodec::None, false, more};
  }
  const bool wavFamily = startsWith(head, size, "RIFF") || startsWith(head, size, "RIFX") ||
                         startsWith(head, size, "RF64") || startsWith(head, size, "BW64") ||
                         startsWith(head, size, "riff") || startsWith(head, size, "FORM");
  if (wavFamily) {
    return {AudioCodec::Pcm, false, std::nullopt};
  }
  if (startsWith(head, size, "fLaC")) {
    return {AudioCodec::Flac, false, std::nullopt};
  }
  if (startsWith(head, size, "OggS")) {
    return {oggCodec(head, size), true, std::nullopt};
  }
  const bool mp3 =
      startsWith(head, size, "ID3") || (size >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
  return {mp3 ? AudioCodec::Mp3 : AudioCodec::None, false, std::nullopt};
}

std::size_t readHead(int fd, Head& head, off_t at) {
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n =
        ::pread(fd, head.data() + got, head.size() - got, at + static_cast<off_t>(got));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The size of an ID3v2 tag at the start of the file, footer included; 0
// when there is none.
std::size_t id3TagSize(const Head& head, std::size_t size) {
  constexpr std::size_t kHeaderSize = 10;
  if (size < kHeaderSize || !startsWith(head, size, "ID3")) {
    return 0;
  }
  std::size_t body = 0;
  for (std::size_t i = 6; i < kHeaderSize; ++i) {
    body = (body << 7) | (head[i] & 0x7Fu);
  }
  const bool footer = (head[5] & 0x10u) != 0;
  return kHeaderSize + body + (footer ? kHeaderSize : 0);
}

// What the first bytes announce. APE, Musepack and WavPack files are found
// behind an ID3v2 tag too, which some taggers put before them; any other
// file that starts with one is MP3.
Signature recogniseFile(int fd, Head& head) {
  const std::size_t size = readHead(fd, head, 0);
  Signature signature = recognise(head, size);
  if (const std::size_t tag = id3TagSize(head, size); tag > 0) {
    Head behind{};
    const Signature inner = recognise(behind, readHead(fd, behind, static_cast<off_t>(tag)));
    if (inner.more && *inner.more != MoreContainer::Mp4 && *inner.more != MoreContainer::Asf) {
      signature = inner;
    }
  }
  return signature;
}

std::unique_ptr<BlockReader> openReader(const char* path, AudioCodec codec) {
  switch (codec) {
    case AudioCodec::Pcm:
      return openWavReader(path);
    case AudioCodec::Mp3:
      return openMp3Reader(path, Mp3Samples::Float);
    case AudioCodec::Flac:
    case AudioCodec::Vorbis:
    case AudioCodec::Opus:
      return openCompressedReader(path);
    default:
      break;
  }
  return nullptr;
}

// Offers a container to the decoder installed apart; without one, the file
// is of a codec this build cannot decode.
MoreOpened openMore(const char* path, MoreContainer container) {
  const MoreDecoderOpener opener = installedMoreDecoder();
  if (opener == nullptr) {
    MoreOpened none;
    none.failure = OpenFailure::UnsupportedCodec;
    return none;
  }
  return opener(path, container);
}

OpenFailure systemFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return OpenFailure::NotFound;
    case EACCES:
    case EPERM:
      return OpenFailure::PermissionDenied;
    case ENOMEM:
      return OpenFailure::OutOfMemory;
    default:
      return OpenFailure::ReadError;
  }
}

// A WAV whose format tag is neither integer PCM nor IEEE float holds
// another codec (MPEG, an ADPCM variant, ...); when such a file does not
// open, that codec is what the decoder lacks.
bool holdsOtherCodec(const std::optional<ContainerHeader>& header) {
  constexpr std::uint16_t kPcm = 1;
  constexpr std::uint16_t kFloat = 3;
  return header && header->formatTag && *header->formatTag != kPcm && *header->formatTag != kFloat;
}

}  // namespace

const char* codecName(AudioCodec codec) noexcept {
  switch (codec) {
    case AudioCodec::Pcm:
      return "pcm";
    case AudioCodec::Mp3:
      return "mp3";
    case AudioCodec::Flac:
      return "flac";
    case AudioCodec::Vorbis:
      return "vorbis";
    case AudioCodec::Opus:
      return "opus";
    case AudioCodec::Aac:
      return "aac";
    case AudioCodec::Alac:
      return "alac";
    case AudioCodec::WavPack:
      return "wavpack";
    case AudioCodec::Ape:
      return "ape";
    case AudioCodec::Musepack:
      return "musepack";
    case AudioCodec::Wma:
      return "wma";
    case AudioCodec::WmaPro:
      return "wmapro";
    case AudioCodec::WmaLossless:
      return "wmalossless";
    case AudioCodec::None:
    case AudioCodec::Other:
      break;
  }
  return "";
}

ContentReader openReaderByContent(const char* path) noexcept {
  ContentReader opened;
  const UniqueFd fd = openRegularFileForReading(path);
  if (!fd) {
    return opened;
  }
  Head head{};
  const Signature signature = recogniseFile(fd.get(), head);
  opened.codec = signature.codec;
  if (signature.more) {
    MoreOpened more = openMore(path, *signature.more);
    opened.codec = more.codec;
    opened.reader = std::move(more.reader);
    return opened;
  }
  try {
    // An Ogg stream of another codec is still offered to the Ogg decoder,
    // which may know more codecs than the first packet's id tells here.
    opened.reader = signature.ogg ? openCompressedReader(path) : openReader(path, signature.codec);
  } catch (const std::bad_alloc&) {
    opened.reader.reset();
  }
  return opened;
}

OpenedByContent openAudioByContent(const char* path) noexcept {
  OpenedByContent opened;
  struct stat status {};
  if (path == nullptr || ::stat(path, &status) != 0) {
    opened.failure = path == nullptr ? OpenFailure::NotFound : systemFailure(errno);
    return opened;
  }
  if (S_ISDIR(status.st_mode)) {
    opened.failure = OpenFailure::IsFolder;
    return opened;
  }
  const UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    opened.failure = systemFailure(errno);
    return opened;
  }
  if (!S_ISREG(status.st_mode)) {
    opened.failure = OpenFailure::NotRegularFile;
    return opened;
  }
  if (status.st_size == 0) {
    opened.failure = OpenFailure::Empty;
    return opened;
  }

  Head head{};
  const Signature signature = recogniseFile(fd.get(), head);
  if (signature.more) {
    MoreOpened more = openMore(path, *signature.more);
    opened.reader = std::move(more.reader);
    opened.codec = more.codec;
    opened.failure = more.failure;
    opened.codecDetail = std::move(more.codecName);
    return opened;
  }
  AudioCodec codec = signature.codec;
  if (codec == AudioCodec::None && !signature.ogg && extensionIs(fileExtension(path), ".mp3")) {
    codec = AudioCodec::Mp3;
  }
  opened.codec = codec;
  if (codec == AudioCodec::None) {
    opened.failure = signature.ogg ? OpenFailure::UnsupportedCodec : OpenFailure::NotAudio;
    return opened;
  }
  std::optional<ContainerHeader> header;
  if (codec == AudioCodec::Pcm) {
    header = readContainerHeader(fd.get());
    if (header && header->cutShort) {
      opened.failure = OpenFailure::Truncated;
      return opened;
    }
  }
  try {
    opened.reader = openReader(path, codec);
  } catch (const std::bad_alloc&) {
    opened.failure = OpenFailure::OutOfMemory;
    return opened;
  }
  if (!opened.reader) {
    opened.failure = signature.codec == AudioCodec::None ? OpenFailure::NotAudio
                     : holdsOtherCodec(header)           ? OpenFailure::UnsupportedCodec
                                                         : OpenFailure::Damaged;
  }
  return opened;
}

}  // namespace tonalyx
