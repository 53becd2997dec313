#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tags/tag_format.h"

namespace cli {

// The bytes of a file that hold its audio, found from the container's own
// structure, so that a rewritten file can be checked byte for byte against
// the original before it replaces it:
// - MP3: everything after the ID3v2 tag at the start (by its real size: a
//   footer counts only when one is there) up to the trailing APEv2 and ID3v1
//   tags, which the writer may change;
// - FLAC: the frames after the metadata blocks, up to a trailing ID3v1 tag;
// - WAV and AIFF: the content of the "fmt "/"data" and "COMM"/"SSND" chunks;
// - Ogg Vorbis and Opus: every packet of every logical stream but the first
//   stream's comment header, reassembled from the pages (the tag writer may
//   repaginate and renumber them), then each stream's last granule position;
// - MP4/M4A: every atom at the top but "moov" and "free"/"skip" padding (the
//   "mdat" payloads, the file type, movie fragments), and every atom of
//   "moov" but its "udta" (which holds the tags) and padding, with the chunk
//   offsets of "stco"/"co64" taken relative to the first "mdat" payload (they
//   move when the tags before the audio grow);
// - WavPack, Monkey's Audio, Musepack: everything before the trailing APEv2
//   tag (and an ID3v1 tag after it);
// - WMA (ASF): the data object, whole.

// The end of the ID3v2 tag at `offset` of the file: 10 header bytes, the
// size the header gives, and 10 footer bytes only when a footer ("3DI") is
// there. Nothing when no valid ID3v2 header starts there. Throws
// std::runtime_error when the file cannot be read.
std::optional<std::uint64_t> id3v2TagEnd(int fd, std::uint64_t offset);

// An ID3v2 header at the start of the file that announces a footer that is
// not there would make the tag writer take the first 10 bytes after the tag
// for the footer and drop them. Clears that flag in the file (a copy about
// to be tagged); true when it did. Throws std::runtime_error on a failed
// read or write.
bool clearMissingId3v2Footer(int fd);

// True when the two files, each open as a descriptor, hold the same audio
// bytes as above. Throws std::runtime_error when either cannot be read or
// when the original's audio cannot be found in its structure.
bool sameAudio(int originalFd, int copyFd, TagFormat format);

}  // namespace cli
