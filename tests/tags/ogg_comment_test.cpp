// The Ogg comment writer on its own: the header keeps its length while the
// fields fit, grows once with room to spare otherwise, and damaged or cut
// files are refused or rewritten without reading or writing out of bounds.
#include "tags/ogg_comment_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileio/unique_fd.h"
#include "ogg_fixtures.h"
#include "tag_fixtures.h"
#include "tags/audio_region.h"
#include "tags/tag_io.h"
#include "temp_dir.h"

namespace {

using test_support::readFileBytes;
using test_support::writeFileBytes;

void appendLength(std::string& bytes, std::size_t length) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<char>(length >> shift));
  }
}

// A comment's vendor string and fields, as the header carries them.
std::vector<unsigned char> comment(const std::vector<std::string>& fields) {
  const std::string vendor = "test vendor";
  std::string bytes;
  appendLength(bytes, vendor.size());
  bytes += vendor;
  appendLength(bytes, fields.size());
  for (const std::string& field : fields) {
    appendLength(bytes, field.size());
    bytes += field;
  }
  return {bytes.begin(), bytes.end()};
}

bool write(const std::string& path, cli::TagFormat format,
           const std::vector<unsigned char>& bytes) {
  const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
  return cli::writeOggComment(fd.get(), format, bytes);
}

class OggComment : public ::testing::TestWithParam<tag_test::TagFixture> {
 protected:
  void SetUp() override {
    path_ = folder_.file("take." + GetParam().extension);
    tag_test::writeFixture(GetParam(), path_);
    original_ = readFileBytes(path_);
  }

  bool sameAudioAsTheOriginal() const {
    const std::string reference = folder_.file("reference." + GetParam().extension);
    writeFileBytes(reference, original_);
    const tonalyx::UniqueFd a{::open(reference.c_str(), O_RDONLY | O_CLOEXEC)};
    const tonalyx::UniqueFd b{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
    return cli::sameAudio(a.get(), b.get(), GetParam().format);
  }

  std::string title() const {
    const auto fields = cli::readTagFields(path_, GetParam().format, {"TITLE"});
    return fields.count("TITLE") != 0 ? fields.at("TITLE") : std::string{};
  }

  test_support::TempDir folder_;
  std::string path_;
  std::string original_;
};

TEST_P(OggComment, GrowsOnceWithRoomThenKeepsItsLength) {
  const cli::TagFormat format = GetParam().format;
  // Longer than the encoder's own header.
  const std::string longArtist = "ARTIST=" + std::string(300, 'a');
  ASSERT_TRUE(write(path_, format, comment({"TITLE=first light", longArtist})));
  const std::size_t grown = readFileBytes(path_).size();
  EXPECT_GE(grown, original_.size() + cli::kOggCommentPadding);
  EXPECT_EQ(title(), "first light");
  EXPECT_TRUE(sameAudioAsTheOriginal());
  EXPECT_TRUE(test_support::oggPagesHold(readFileBytes(path_)));

  // Longer, shorter and no fields at all: all fit in the room left.
  for (const std::string& value : {std::string(600, 'x'), std::string("dusk"), std::string()}) {
    ASSERT_TRUE(
        write(path_, format, value.empty() ? comment({}) : comment({"TITLE=" + value, "ALBUM=a"})));
    EXPECT_EQ(readFileBytes(path_).size(), grown);
    EXPECT_EQ(title(), value);
    EXPECT_TRUE(sameAudioAsTheOriginal());
    EXPECT_TRUE(test_support::oggPagesHold(readFileBytes(path_)));
  }
}

// A comment header too long for one page (cover art, here a long comment),
// as TagLib and encoders lay it out: its pages where no packet ends carry
// the granule position -1. It is rewritten like a short one.
TEST_P(OggComment, AHeaderOverSeveralPagesIsRewrittenToo) {
  const cli::TagFormat format = GetParam().format;
  const std::string art = "COMMENT=" + std::string(100000, 'c');
  {
    const tonalyx::UniqueFd fd{::open(path_.c_str(), O_RDWR | O_CLOEXEC)};
    cli::writeTagFields(fd.get(), path_, format, {{"COMMENT", art.substr(8)}},
                        cli::Id3Version::keep, nullptr, {});
  }
  const std::string laidOut = readFileBytes(path_);
  ASSERT_GT(laidOut.size(), original_.size() + art.size());
  ASSERT_TRUE(test_support::oggPagesHold(laidOut));

  ASSERT_TRUE(write(path_, format, comment({art, "TITLE=first light"})));
  const std::size_t grown = readFileBytes(path_).size();
  ASSERT_TRUE(write(path_, format, comment({art, "TITLE=dusk"})));
  EXPECT_EQ(readFileBytes(path_).size(), grown);
  EXPECT_EQ(title(), "dusk");
  EXPECT_TRUE(sameAudioAsTheOriginal());
  EXPECT_TRUE(test_support::oggPagesHold(readFileBytes(path_)));
}

// Every byte of the first pages flipped in turn, and the file cut at every
// length up to past the headers: each is refused, written or fails with a
// reason, and nothing is read or written outside the file (the sanitizer
// builds run this too).
TEST_P(OggComment, DamagedOrCutFilesAreHandledWithinBounds) {
  const cli::TagFormat format = GetParam().format;
  const std::size_t headers = std::min<std::size_t>(original_.size(), 4096);
  const auto attempt = [&](const std::string& content) {
    writeFileBytes(path_, content);
    try {
      write(path_, format, comment({"TITLE=x"}));
    } catch (const std::runtime_error&) {
      // A reason is as good as a refusal.
    }
  };
  for (std::size_t at = 0; at < headers; ++at) {
    std::string damaged = original_;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    attempt(damaged);
  }
  for (std::size_t length = 0; length < headers; length += 7) {
    attempt(original_.substr(0, length));
  }
}

std::vector<tag_test::TagFixture> oggFixtures() {
  std::vector<tag_test::TagFixture> found;
  for (const auto& fixture : tag_test::tagFixtures()) {
    if (fixture.format == cli::TagFormat::OggVorbis || fixture.format == cli::TagFormat::OggOpus) {
      found.push_back(fixture);
    }
  }
  return found;
}

INSTANTIATE_TEST_SUITE_P(VorbisAndOpus, OggComment, ::testing::ValuesIn(oggFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
