// The tag writer's safety checks, in process: the file written must be the
// file measured; copies left by killed runs are found and removed, live ones
// are not; the checked stream and the audio comparison.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "file_analysis.h"
#include "fileio/replace_temporary.h"
#include "fileio/unique_fd.h"
#include "tag_fixtures.h"
#include "tags/album_collector.h"
#include "tags/atomic_tag_write.h"
#include "tags/audio_region.h"
#include "tags/fd_stream.h"
#include "tags/tag_io.h"
#include "tags/track_tagging.h"
#include "temp_dir.h"

namespace {

using test_support::readFileBytes;
using test_support::writeFileBytes;

// Returns bare file names, hidden ones included, in a sorted set: tests can compare a folder's
// whole content whatever the listing order, and a dot-named copy left behind shows up as an extra
// entry.
std::set<std::string> entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

cli::AnalysisOptions tagAnalysis() {
  cli::AnalysisOptions analysis;
  analysis.info = false;
  return analysis;
}

cli::AlbumCollector::Track measured(const std::string& path) {
  std::atomic<bool> stop{false};
  cli::AlbumCollector::Track track;
  track.report = cli::measureForTagging(path, tagAnalysis(), stop);
  return track;
}

// A loud and a quiet WAV file: the loud one is measured, the quiet one
// takes its place.
class MeasuredFile : public ::testing::Test {
 protected:
  // Measures before a test body touches the files, so track_ describes loud_ exactly as written
  // here. A failed ASSERT in SetUp makes GoogleTest skip the body, which could otherwise pass for
  // the wrong reason.
  void SetUp() override {
    loud_ = folder_.file("track.wav");
    quiet_ = folder_.file("quiet.wav");
    // The two signals differ in level alone. Channel count, sample rate and sample format match,
    // so the format gives the writer no hint that one file took the other's place.
    test_support::writeSoundFile(loud_, test_support::sine(440.0, 0.9, 1.0, 44100), 1, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    test_support::writeSoundFile(quiet_, test_support::sine(440.0, 0.01, 1.0, 44100), 1, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    track_ = measured(loud_);
    ASSERT_FALSE(track_.report.error.failed()) << track_.report.error.text();
    // The later checks compare against this record of the file, so a report without it would leave
    // them nothing to test.
    ASSERT_TRUE(track_.report.measured);
  }

  test_support::TempDir folder_;
  std::string loud_;
  std::string quiet_;
  cli::AlbumCollector::Track track_;
  cli::Options options_;
};

// The counterpart to the refusals below: without it they would also pass if tagTrack refused
// everything.
TEST_F(MeasuredFile, IsTaggedWhenItIsStillTheFileMeasured) {
  const auto outcome = cli::tagTrack(track_, nullptr, options_);
  EXPECT_EQ(outcome.status, cli::TagStatus::tagged) << outcome.failure.text();
}

TEST_F(MeasuredFile, AFileRenamedOverItAfterMeasuringIsNotTagged) {
  // Read before the rename, because afterwards quiet_ no longer names a file.
  const std::string replacement = readFileBytes(quiet_);
  ASSERT_EQ(::rename(quiet_.c_str(), loud_.c_str()), 0);
  const auto outcome = cli::tagTrack(track_, nullptr, options_);
  EXPECT_EQ(outcome.status, cli::TagStatus::failed);
  EXPECT_EQ(outcome.failure.text(), "the file changed after it was measured");
  EXPECT_EQ(readFileBytes(loud_), replacement);
  // The rename used up quiet.wav, so one name must remain; a temporary copy left by the refused
  // run would be a second.
  EXPECT_EQ(entries(folder_.path()), std::set<std::string>{"track.wav"});
}

TEST_F(MeasuredFile, AFileRewrittenInPlaceAfterMeasuringIsNotTagged) {
  const std::string replacement = readFileBytes(quiet_);
  // Same inode, new content and modification time.
  writeFileBytes(loud_, replacement);
  // The first entry leaves the access time alone, the second sets the modification time to a fixed
  // value far from the real one. Without it, a rewrite right after measuring could fall within the
  // same clock tick and keep the old time.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, loud_.c_str(), later, 0), 0);
  const auto outcome = cli::tagTrack(track_, nullptr, options_);
  EXPECT_EQ(outcome.status, cli::TagStatus::failed);
  EXPECT_EQ(outcome.failure.text(), "the file changed after it was measured");
  EXPECT_EQ(readFileBytes(loud_), replacement);
}

// Calls the writer directly, without tagTrack, so a check made earlier in tagTrack cannot be what
// stops the write.
TEST_F(MeasuredFile, TheWriterItselfRefusesAnotherFile) {
  // The last check, on the file the writer opened.
  ASSERT_EQ(::rename(quiet_.c_str(), loud_.c_str()), 0);
  cli::TagWriteOptions options;
  options.measured = track_.report.measured;
  try {
    cli::writeTagsAtomically(loud_, cli::TagFormat::Wav,
                             tag_test::sampleFields(cli::TagFormat::Wav), options);
    // FAIL records the failure and returns. An exception of a type not derived from
    // std::runtime_error passes the handler below and is reported by GoogleTest as a failure too.
    FAIL() << "wrote the tags of another file";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the file changed after it was measured");
  }
}

// The flag is already set when tagTrack is called, so the result does not depend on timing. The
// test fixes what a stop must leave: the reason "interrupted", the original bytes and no extra
// file.
TEST_F(MeasuredFile, AStopBeforeTheRenameLeavesTheOriginal) {
  const std::string before = readFileBytes(loud_);
  std::atomic<bool> stop{true};
  const auto outcome = cli::tagTrack(track_, nullptr, options_, &stop);
  EXPECT_EQ(outcome.status, cli::TagStatus::failed);
  EXPECT_EQ(outcome.failure.text(), "interrupted");
  EXPECT_EQ(readFileBytes(loud_), before);
  // The parentheses around the set keep the preprocessor from splitting the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ(entries(folder_.path()), (std::set<std::string>{"quiet.wav", "track.wav"}));
}

class Leftovers : public ::testing::Test {
 protected:
  // Fills the file with 4096 filler bytes rather than audio, so the decision to remove it cannot
  // rest on a readable track.
  std::string leftover(const std::string& name) {
    const std::string path = folder_.file(name);
    writeFileBytes(path, std::string(4096, 'x'));
    return path;
  }
  test_support::TempDir folder_;
};

std::vector<std::string> removeLeftovers(const std::filesystem::path& folder) {
  return tonalyx::removeStaleTemporaries(folder.string());
}

// An accepted name starts with a dot and ends in the marker of the kind asked for plus six
// characters. The refused ones each break one part: no leading dot, four characters instead of
// six, text after the suffix, or the marker of the other kind.
TEST_F(Leftovers, OnlyOurNamesCount) {
  using tonalyx::TemporaryKind;
  EXPECT_TRUE(tonalyx::isTemporaryName(".01.mp3.tonalyx-new.a1B2c3", TemporaryKind::newContent));
  EXPECT_TRUE(tonalyx::isTemporaryName(".x.tonalyx-new.XXXXXX", TemporaryKind::newContent));
  EXPECT_FALSE(tonalyx::isTemporaryName("01.mp3.tonalyx-new.a1B2c3", TemporaryKind::newContent));
  EXPECT_FALSE(tonalyx::isTemporaryName(".01.mp3.tonalyx-new.a1B2", TemporaryKind::newContent));
  EXPECT_FALSE(
      tonalyx::isTemporaryName(".01.mp3.tonalyx-new.a1B2c3.bak", TemporaryKind::newContent));
  EXPECT_FALSE(tonalyx::isTemporaryName(".01.mp3.tonalyx-old.a1B2c3", TemporaryKind::newContent));
  // Names of other files, however close, are never removed.
  for (const char* name :
       {"01.mp3.tagging-a1B2c3", ".01.mp3.tagging-a1B2", ".01.mp3.tagging-a1B2c3.bak",
        ".01.mp3.tagging-v2.bak", "notes.tonalyx-new.a1B2c3"}) {
    // In ".01.mp3.tagging-v2.bak" the text after the marker, "v2.bak", is also six characters
    // long. Counting them is therefore not enough: the dot has to rule the name out.
    leftover(name);
  }
  EXPECT_TRUE(removeLeftovers(folder_.path()).empty());
  EXPECT_EQ(entries(folder_.path()).size(), 5U);
}

// Copies nobody holds go at once, whatever their age: under the names the
// tag writer gives them now and gave them before.
TEST_F(Leftovers, ACopyNobodyHoldsIsRemovedAtOnce) {
  const std::string path = leftover(".01.mp3.tonalyx-new.Ab12Cd");
  const std::string earlier = leftover(".02.mp3.tagging-Ab12Cd");
  leftover("01.mp3");
  const auto removed = removeLeftovers(folder_.path());
  // Compared as sets, since the order in which the removed paths are returned does not matter.
  // They are full paths, as leftover() returns them.
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
            (std::set<std::string>{path, earlier}));
  EXPECT_EQ(entries(folder_.path()), std::set<std::string>{"01.mp3"});
}

TEST_F(Leftovers, ACopyARunIsWritingIsLeftAlone) {
  const std::string path = leftover(".01.mp3.tonalyx-new.Ab12Cd");
  const tonalyx::UniqueFd held{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  // A flock lock belongs to the open file description, not to the process. The cleanup opening the
  // file anew in this same process therefore meets the lock as it would meet another run's. The
  // descriptor must stay open until the checks are done.
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  EXPECT_TRUE(removeLeftovers(folder_.path()).empty());
  EXPECT_TRUE(std::filesystem::exists(path));
}

// All three names fit the patterns, so what protects these entries is their kind: a symbolic link,
// a second hard link to a file in use, and a directory.
TEST_F(Leftovers, LinksAndOtherFilesAreLeftAlone) {
  const std::string target = leftover("precious.flac");
  const std::string symlink = folder_.file(".a.tonalyx-new.Sym123");
  ASSERT_EQ(::symlink(target.c_str(), symlink.c_str()), 0);
  const std::string hardLink = folder_.file(".b.tagging-Hard12");
  ASSERT_EQ(::link(target.c_str(), hardLink.c_str()), 0);
  ASSERT_EQ(::mkdir(folder_.file(".c.tonalyx-new.Dir123").c_str(), 0700), 0);
  EXPECT_TRUE(removeLeftovers(folder_.path()).empty());
  // The target, the symbolic link, the hard link and the directory make four.
  EXPECT_EQ(entries(folder_.path()).size(), 4U);
  EXPECT_EQ(readFileBytes(target), std::string(4096, 'x'));
}

TEST_F(Leftovers, AnotherUsersCopyIsLeftAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  const std::string path = leftover(".01.mp3.tonalyx-new.Other1");
  // The number just has to differ from root's 0; chown does not need an account to exist for it.
  ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
  EXPECT_TRUE(removeLeftovers(folder_.path()).empty());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(Leftovers, ACopyBeingMadeIsLockedAndNotRemoved) {
  const std::string target = leftover("01.mp3");
  {
    auto copy = tonalyx::ReplaceTemporary::create(target, tonalyx::TemporaryKind::newContent);
    ASSERT_TRUE(copy);
    struct stat status {};
    ASSERT_EQ(::stat(copy.path().c_str(), &status), 0);
    // While it is being made, the copy is readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_TRUE(removeLeftovers(folder_.path()).empty());
    EXPECT_TRUE(std::filesystem::exists(copy.path()));
    // Closing the writing descriptor keeps the lock.
    ASSERT_TRUE(copy.close());
    EXPECT_TRUE(removeLeftovers(folder_.path()).empty());
  }
  // The copy was never put in the target's place, so leaving the block must delete it and keep the
  // target.
  EXPECT_EQ(entries(folder_.path()), std::set<std::string>{"01.mp3"});
}

// FdStream against the byte string it must leave.
class Stream : public ::testing::Test {
 protected:
  // The callback is a plain function pointer, so the lambdas passed in cannot capture. The file is
  // read back while the stream is still open: a change must have reached it by then, without help
  // from the destructor.
  std::string run(const std::string& content, void (*change)(cli::FdStream&)) {
    const std::string path = folder_.file("stream");
    writeFileBytes(path, content);
    const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    cli::FdStream stream(fd.get(), path, true);
    change(stream);
    EXPECT_EQ(stream.error(), 0);
    return readFileBytes(path);
  }
  test_support::TempDir folder_;
};

// Stops at the terminating zero, so it suits text without zero bytes.
TagLib::ByteVector bytes(const char* text) { return TagLib::ByteVector(text); }

TEST_F(Stream, InsertsReplacesAndRemovesLikeTagLibsOwnStream) {
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.insert(bytes("ab"), 2, 0); }),
            "01ab23456789");
  // The arguments are data, position and number of bytes replaced. Here "234" gives way to four
  // bytes and the tail moves one byte later; the cases below keep the length, shrink the file by
  // three and append at its end.
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.insert(bytes("abcd"), 2, 3); }),
            "01abcd56789");
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.insert(bytes("ab"), 2, 2); }), "01ab456789");
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.insert(bytes("a"), 2, 4); }), "01a6789");
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.insert(bytes("ab"), 10, 0); }),
            "0123456789ab");
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.removeBlock(3, 4); }), "012789");
  // The range runs past the end: of the ten bytes asked for, the two that exist are removed.
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.removeBlock(8, 10); }), "01234567");
  EXPECT_EQ(run("0123456789",
                [](cli::FdStream& s) {
                  // Three before the end is position 7, so "xyzw" overwrites "789" and extends the
                  // file by one byte.
                  s.seek(-3, TagLib::IOStream::End);
                  s.writeBlock(bytes("xyzw"));
                }),
            "0123456xyzw");
  EXPECT_EQ(run("0123456789", [](cli::FdStream& s) { s.truncate(4); }), "0123");
  EXPECT_EQ(run("0123456789",
                [](cli::FdStream& s) {
                  s.seek(4);
                  // A read past the end returns the six bytes left and stops at position 10; the
                  // next one returns nothing.
                  EXPECT_EQ(s.readBlock(100), bytes("456789"));
                  EXPECT_EQ(s.tell(), 10);
                  EXPECT_EQ(s.readBlock(5), TagLib::ByteVector());
                }),
            "0123456789");
}

TEST_F(Stream, MovesMoreThanOnePiece) {
  std::string content(5'000'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    // The pattern repeats every 251 bytes, a prime, so a piece put down off by a power of two, as
    // a buffer size might be, does not match by chance.
    content[i] = static_cast<char>(i * 7 % 251);
  }
  const std::string path = folder_.file("large");
  writeFileBytes(path, content);
  {
    const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    cli::FdStream stream(fd.get(), path, true);
    // The 4,999,890 bytes after the replaced ones move 2,990 later, onto their own old place.
    // Copied from the front, they would overwrite bytes not yet read.
    stream.insert(TagLib::ByteVector(3000, 'T'), 100, 10);
    EXPECT_EQ(stream.error(), 0);
  }
  std::string expected = content;
  expected.replace(100, 10, std::string(3000, 'T'));
  EXPECT_EQ(readFileBytes(path), expected);
  {
    const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    cli::FdStream stream(fd.get(), path, true);
    // Now the tail moves 3,000 bytes earlier, the opposite direction. The ten bytes replaced
    // before stay gone, which leaves 4,999,990.
    stream.removeBlock(100, 3000);
    EXPECT_EQ(stream.error(), 0);
  }
  expected.erase(100, 3000);
  EXPECT_EQ(readFileBytes(path), expected);
}

TEST_F(Stream, RemembersTheFirstFailureAndWritesNothingAfterIt) {
  const std::string path = folder_.file("stream");
  writeFileBytes(path, "0123456789");
  const tonalyx::UniqueFd readOnly{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  cli::FdStream stream(readOnly.get(), path, true);
  stream.writeBlock(bytes("ab"));
  EXPECT_EQ(stream.error(), EBADF);
  // On Linux, truncating through a read-only descriptor fails with EINVAL, so EBADF afterwards
  // shows that the first error was kept.
  stream.truncate(2);
  EXPECT_EQ(stream.error(), EBADF);
  EXPECT_EQ(readFileBytes(path), "0123456789");

  const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
  std::atomic<bool> stop{true};
  // This descriptor can be written to, so the set stop flag is what remains to explain the
  // failure. The stream reports it as EINTR.
  cli::FdStream stopped(fd.get(), path, true, &stop);
  stopped.insert(bytes("ab"), 0, 0);
  EXPECT_EQ(stopped.error(), EINTR);
  EXPECT_EQ(readFileBytes(path), "0123456789");
}

// The audio comparison, on each format: equal after tagging, unequal after
// any change to one byte of the audio, or a cut.
class AudioRegion : public ::testing::TestWithParam<tag_test::TagFixture> {};

// Both descriptors close on return, so a caller can rewrite a file and compare again.
bool sameAudioFiles(const std::string& a, const std::string& b, cli::TagFormat format) {
  const tonalyx::UniqueFd first{::open(a.c_str(), O_RDONLY | O_CLOEXEC)};
  const tonalyx::UniqueFd second{::open(b.c_str(), O_RDONLY | O_CLOEXEC)};
  return cli::sameAudio(first.get(), second.get(), format);
}

TEST_P(AudioRegion, TellsTaggedFromDamaged) {
  const auto fixture = GetParam();
  test_support::TempDir folder;
  const std::string original = folder.file("original." + fixture.extension);
  const std::string tagged = folder.file("tagged." + fixture.extension);
  const std::string damaged = folder.file("damaged." + fixture.extension);
  tag_test::writeFixture(fixture, original);
  writeFileBytes(tagged, readFileBytes(original));
  cli::writeTagsAtomically(tagged, fixture.format, tag_test::sampleFields(fixture.format), {});
  // Guards the next check: if tagging had changed nothing, equal audio would prove nothing.
  ASSERT_NE(readFileBytes(tagged), readFileBytes(original));
  EXPECT_TRUE(sameAudioFiles(original, tagged, fixture.format));

  const std::string bytes = readFileBytes(tagged);
  // The last byte of the file is audio in every fixture (WAV and AIFF get
  // their tag chunk at the end: there, the byte before it).
  std::size_t at = bytes.size() - 1;
  if (fixture.format == cli::TagFormat::Wav || fixture.format == cli::TagFormat::Aiff) {
    at = bytes.find("ID3 ");
    ASSERT_NE(at, std::string::npos);
    at -= 1;
  }
  std::string changed = bytes;
  // Flipping one bit always gives a different byte. The damage is done to the tagged copy, so it
  // has to be found although the tags differ as well.
  changed[at] = static_cast<char>(changed[at] ^ 0x01);
  writeFileBytes(damaged, changed);
  EXPECT_FALSE(sameAudioFiles(original, damaged, fixture.format)) << "changed byte " << at;
  // Keeps the bytes before at - 50, so the last 51 bytes of audio are lost, along with a tag chunk
  // behind them. With at = 1000, bytes 950 to 1000 go.
  writeFileBytes(damaged, bytes.substr(0, at - 50));
  EXPECT_FALSE(sameAudioFiles(original, damaged, fixture.format)) << "cut";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, AudioRegion, ::testing::ValuesIn(tag_test::tagFixtures()),
                         [](const auto& info) { return info.param.name; });

// The same on the formats only FFmpeg writes, made by the ffmpeg command:
// the audio is found through the container (MP4 atoms, the ASF data object,
// what precedes the APEv2 tag), and MP4 chunk offsets that a grown tag moved
// still match while one that points elsewhere does not.
struct FfmpegFixture {
  // The name becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores. The extension has no dot, and the options go into a shell command as they stand.
  const char* name;
  const char* extension;
  cli::TagFormat format;
  const char* options;
};

class FfmpegAudioRegion : public ::testing::TestWithParam<FfmpegFixture> {};

TEST_P(FfmpegAudioRegion, TellsTaggedFromDamaged) {
  const FfmpegFixture fixture = GetParam();
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no ffmpeg command";
  }
  test_support::TempDir folder;
  const std::string original = folder.file(std::string("original.") + fixture.extension);
  const std::string tagged = folder.file(std::string("tagged.") + fixture.extension);
  const std::string damaged = folder.file(std::string("damaged.") + fixture.extension);
  // Generates a three-second tone, so no input file is needed. -nostdin keeps ffmpeg from reading
  // the terminal, and the quotes carry a path with spaces through the shell.
  const std::string command = std::string("ffmpeg -nostdin -loglevel error -f lavfi -i ") +
                              "sine=frequency=440:duration=3 -ac 2 " + fixture.options + " '" +
                              original + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  writeFileBytes(tagged, readFileBytes(original));
  cli::writeTagsAtomically(tagged, fixture.format, tag_test::sampleFields(fixture.format), {});
  ASSERT_NE(readFileBytes(tagged), readFileBytes(original));
  EXPECT_TRUE(sameAudioFiles(original, tagged, fixture.format));

  const std::string bytes = readFileBytes(tagged);
  // The middle of each file is in its audio packets.
  const std::size_t middle = bytes.size() / 2;
  std::string changed = bytes;
  changed[middle] = static_cast<char>(changed[middle] ^ 0x01);
  writeFileBytes(damaged, changed);
  EXPECT_FALSE(sameAudioFiles(original, damaged, fixture.format)) << "changed byte " << middle;
  writeFileBytes(damaged, bytes.substr(0, middle));
  EXPECT_FALSE(sameAudioFiles(original, damaged, fixture.format)) << "cut";

  const std::size_t offsets = bytes.find("stco");
  if (fixture.format == cli::TagFormat::Mp4) {
    ASSERT_NE(offsets, std::string::npos);
    // "stco", version and flags, count, then the first offset's last byte.
    changed = bytes;
    // The type, the version with flags and the count take four bytes each, so the first offset is
    // at 12 to 15, high byte first. Flipping 0x04 in byte 15 moves it by four bytes, say from 0x30
    // to 0x34. The audio itself is intact: the wrong pointer must be enough.
    changed[offsets + 15] = static_cast<char>(changed[offsets + 15] ^ 0x04);
    writeFileBytes(damaged, changed);
    EXPECT_FALSE(sameAudioFiles(original, damaged, fixture.format)) << "chunk offset";
  }
}

// With +faststart the moov atom precedes the audio, so a growing tag can push the audio back and
// the chunk offsets have to follow. In the plain aac case ffmpeg writes moov after the audio.
INSTANTIATE_TEST_SUITE_P(
    FfmpegFormats, FfmpegAudioRegion,
    ::testing::Values(FfmpegFixture{"aac", "m4a", cli::TagFormat::Mp4, "-c:a aac"},
                      FfmpegFixture{"aac_moov_first", "m4a", cli::TagFormat::Mp4,
                                    "-c:a aac -movflags +faststart"},
                      FfmpegFixture{"alac", "m4a", cli::TagFormat::Mp4, "-c:a alac"},
                      FfmpegFixture{"wavpack", "wv", cli::TagFormat::WavPack, "-c:a wavpack"},
                      FfmpegFixture{"wma", "wma", cli::TagFormat::Asf, "-c:a wmav2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Id3v2Footer, CountsOnlyAFooterThatIsThere) {
  test_support::TempDir folder;
  const std::string path = folder.file("tag.mp3");
  std::string tag = tag_test::id3WithMissingFooter("Title");
  writeFileBytes(path, tag + "AUDIO-AUDIO");
  const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
  // Enough bytes follow the tag to be taken for a ten-byte footer, so trusting the flag alone
  // would count audio as part of the tag.
  EXPECT_EQ(cli::id3v2TagEnd(fd.get(), 0), tag.size());
  EXPECT_TRUE(cli::clearMissingId3v2Footer(fd.get()));
  // The first call cleared the flag, so the second finds nothing to change and says so.
  EXPECT_FALSE(cli::clearMissingId3v2Footer(fd.get()));
  // Byte 5 of an ID3v2 header holds the flags.
  EXPECT_EQ(readFileBytes(path)[5], '\0');
  EXPECT_EQ(readFileBytes(path).substr(tag.size()), "AUDIO-AUDIO");

  // With its footer, the tag ends after it and the flag stays.
  std::string footer = tag.substr(0, 10);
  // An ID3v2 footer is the ten-byte header with its identifier reversed. The string tag still has
  // the footer flag set, since just the file's copy was cleared.
  footer.replace(0, 3, "3DI");
  writeFileBytes(path, tag + footer + "AUDIO");
  EXPECT_EQ(cli::id3v2TagEnd(fd.get(), 0), tag.size() + 10);
  EXPECT_FALSE(cli::clearMissingId3v2Footer(fd.get()));
  // Asked again after the call, to show that the flag is still set and the footer still counted.
  EXPECT_EQ(cli::id3v2TagEnd(fd.get(), 0), tag.size() + 10);
}

}  // namespace
