/*
 * Maps a path to the tag format the rest of the tool works with. The lower-cased extension settles
 * most formats without opening the file; the Ogg extensions lead to a read of the first 64 bytes,
 * where the codec's signature decides. The two predicates then group formats by kind of tag.
 */
#include "tags/tag_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>

namespace cli {
namespace {

// A dot counts only after the last slash: "a.b/song" gives an empty string, "a.b/Song.FLAC" gives
// "flac".
std::string lowerExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return {};
  }
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The first Ogg page holds the first stream's identification header, which
// starts with a codec signature.
std::optional<TagFormat> oggCodecOf(const std::string& path) {
  // A file that cannot be opened yields zero bytes, so it ends as "no format" below rather than as
  // an error.
  std::ifstream in(path, std::ios::binary);
  std::array<char, 64> head{};
  in.read(head.data(), head.size());
  const std::string_view bytes(head.data(), static_cast<std::size_t>(in.gcount()));
  if (!bytes.starts_with("OggS") || bytes.size() < 28) {
    return std::nullopt;
  }
  // The page header is 27 bytes plus one lacing value per segment.
  const auto segments = static_cast<unsigned char>(bytes[26]);
  // With 1 segment the packet starts at byte 28. With 255 it would start at 282, past the 64 bytes
  // read; the cap prevents substr from throwing and leaves an empty packet.
  const std::string_view packet = bytes.substr(std::min<std::size_t>(27 + segments, bytes.size()));
  if (packet.starts_with("\x01vorbis")) {
    return TagFormat::OggVorbis;
  }
  if (packet.starts_with("OpusHead")) {
    return TagFormat::OggOpus;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TagFormat> tagFormatOf(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension == "mp3") {
    return TagFormat::Mp3;
  }
  if (extension == "flac") {
    return TagFormat::Flac;
  }
  if (extension == "ogg" || extension == "oga" || extension == "opus") {
    return oggCodecOf(path);
  }
  if (extension == "wav") {
    return TagFormat::Wav;
  }
  if (extension == "aif" || extension == "aiff" || extension == "aifc") {
    return TagFormat::Aiff;
  }
  if (extension == "m4a" || extension == "m4b" || extension == "mp4") {
    return TagFormat::Mp4;
  }
  if (extension == "wv") {
    return TagFormat::WavPack;
  }
  if (extension == "ape") {
    return TagFormat::Ape;
  }
  if (extension == "mpc") {
    return TagFormat::Musepack;
  }
  if (extension == "wma" || extension == "asf") {
    return TagFormat::Asf;
  }
  return std::nullopt;
}

// A Vorbis comment format left out here would be sent down the ID3v2 path by the tag reader and
// writer.
bool usesVorbisComments(TagFormat format) {
  return format == TagFormat::Flac || format == TagFormat::OggVorbis ||
         format == TagFormat::OggOpus;
}

bool usesApeTag(TagFormat format) {
  return format == TagFormat::WavPack || format == TagFormat::Ape || format == TagFormat::Musepack;
}

}  // namespace cli
