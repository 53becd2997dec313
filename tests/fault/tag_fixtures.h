#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tags/replay_gain.h"
#include "tags/tag_format.h"

namespace tag_test {

// A small generated file of each format the tag writer handles, a few KB,
// so that a test can afford to fail a tag write at every byte.
struct TagFixture {
  std::string name;       // for test names: "mp3", "mp3_missing_footer", ...
  std::string extension;  // "mp3"
  cli::TagFormat format;
  std::string encoder = {};  // the program that writes it, when the library does not
};

inline void PrintTo(const TagFixture& fixture, std::ostream* out) { *out << fixture.name; }

// mp3, mp3_missing_footer (an ID3v2.4 tag whose header announces a footer
// that is not there), flac, ogg, opus, wav, aiff.
std::vector<TagFixture> tagFixtures();

// The formats only FFmpeg reads: aac and alac (M4A), wavpack, wma, written
// by the ffmpeg command; musepack, by mpcenc.
std::vector<TagFixture> ffmpegTagFixtures();

// Writes the fixture's file at `path`; for the FFmpeg formats, through its
// encoder (see `available`).
void writeFixture(const TagFixture& fixture, const std::string& path);

// Whether the fixture's encoder is installed (always, for the formats the
// library writes itself).
bool available(const TagFixture& fixture);

// Fields like those `tag` writes, for that format.
std::vector<cli::TagField> sampleFields(cli::TagFormat format);

// The audio as an independent reader decodes it (libsndfile; the ffmpeg
// command for the FFmpeg formats, which sets neither count): interleaved
// floats, then the channel count and rate. Throws when it cannot.
std::vector<float> decodeIndependently(const std::string& path, int* channels = nullptr,
                                       int* sampleRate = nullptr);

// The bytes of an ID3v2.4 tag holding one TIT2 frame, with the footer flag
// set in its header and no footer.
std::string id3WithMissingFooter(const std::string& title);

}  // namespace tag_test
