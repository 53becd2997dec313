#pragma once

#include <cstdint>
#include <span>

#include "tags/tag_format.h"

namespace cli {

// How much room a comment header that has to grow is given beyond its
// fields, so that later changes of the tags fit in place.
constexpr std::uint64_t kOggCommentPadding = 1024;

// Replaces the comment header of an Ogg Vorbis or Opus file, open as `fd`
// for reading and writing, with `comment` (the vendor string and the field
// list, as a Vorbis comment renders them, without the header's signature
// and framing bit).
//
// Only the header pages after the first (the identification header's) are
// rewritten, with their sequence numbers, granule positions and flags, and
// new checksums; every later page keeps its bytes. The header is padded
// with zero bytes after its framing bit (Vorbis) or its field list (Opus),
// which decoders ignore and the formats leave to editors:
// - when the new fields fit in the old header's length, padding included,
//   the header keeps that length, its pages their sizes, and the file its
//   length: only bytes inside those pages change, so the file can be
//   written in place;
// - otherwise the header gets kOggCommentPadding bytes of padding, the rest
//   of the file moves back, and the pages still number the same.
//
// Returns false, changing nothing, for a file laid out otherwise (pages of
// other streams among the headers, headers that share a page with audio,
// an Opus header whose trailing data is to be kept, or a header too large
// for its pages): such files are left to the general writer. Throws
// std::runtime_error when the file cannot be read or written.
bool writeOggComment(int fd, TagFormat format, std::span<const unsigned char> comment);

}  // namespace cli
