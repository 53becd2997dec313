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
};

inline void PrintTo(const TagFixture& fixture, std::ostream* out) { *out << fixture.name; }

// mp3, mp3_missing_footer (an ID3v2.4 tag whose header announces a footer
// that is not there), flac, ogg, opus, wav, aiff.
std::vector<TagFixture> tagFixtures();

// Writes the fixture's file at `path`.
void writeFixture(const TagFixture& fixture, const std::string& path);

// Fields like those `tag` writes, for that format.
std::vector<cli::TagField> sampleFields(cli::TagFormat format);

// The audio as libsndfile decodes it (an independent reader): interleaved
// floats, then the channel count and rate. Throws when it cannot.
std::vector<float> decodeIndependently(const std::string& path, int* channels = nullptr,
                                       int* sampleRate = nullptr);

// The bytes of an ID3v2.4 tag holding one TIT2 frame, with the footer flag
// set in its header and no footer.
std::string id3WithMissingFooter(const std::string& title);

}  // namespace tag_test
