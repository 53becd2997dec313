// What a file analysis says when it cannot analyse: one typed status each,
// no result, and the status's text.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "temp_dir.h"

namespace {

// One row of the error table. `make` prepares whatever the case needs in the given directory,
// which may be nothing at all, and `message` is the exact text expected for `status`.
struct ErrorCase {
  const char* name;
  std::function<std::string(const test_support::TempDir&)> make;  // returns the path
  tlx_status status;
  const char* message;
};

// Half a second of 16-bit mono, so 44100 bytes of audio behind the header. It leaves source.wav in
// the directory, so a case that calls it must write its own file under another name.
std::string wavBytes(const test_support::TempDir& dir) {
  const std::string path = dir.file("source.wav");
  test_support::writeSoundFile(path, test_support::sine(440, 0.5, 0.5, 44100), 1, 44100,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  return test_support::readFileBytes(path);
}

std::string writeBytes(const test_support::TempDir& dir, const char* name,
                       const std::string& bytes) {
  const std::string path = dir.file(name);
  test_support::writeFileBytes(path, bytes);
  return path;
}

// An Ogg page whose first packet is a Speex header: Ogg, but not a codec
// the library decodes.
std::string speexPage() {
  // The zero bytes are added piece by piece because a string literal would end at the first one.
  // The flag 0x02 marks the first page of a stream, and the checksum field stays zero.
  std::string page = std::string("OggS") + '\0' + '\x02' + std::string(8, '\0') +
                     std::string(4, '\x01') + std::string(4, '\0') + std::string(4, '\0');
  // 11 characters and 69 zeros make 80 bytes. Below 255 the packet fits in one segment, so the
  // page needs a segment count of 1 and a single length byte.
  const std::string packet = "Speex   1.2" + std::string(69, '\0');
  page += static_cast<char>(1);
  page += static_cast<char>(packet.size());
  return page + packet;
}

const ErrorCase kErrors[] = {
    {"missing", [](const auto& dir) { return dir.file("missing.wav"); }, TLX_NOT_FOUND,
     "file not found"},
    {"missing_folder_on_the_way", [](const auto& dir) { return dir.file("nowhere/a.flac"); },
     TLX_NOT_FOUND, "file not found"},
    {"folder",
     [](const auto& dir) {
       // A folder named like an audio file, so the status must come from what the path is and not
       // from its extension.
       std::filesystem::create_directory(dir.file("album.mp3"));
       return dir.file("album.mp3");
     },
     TLX_IS_FOLDER, "is a folder"},
    {"device", [](const auto&) { return std::string("/dev/null"); }, TLX_NOT_REGULAR_FILE,
     "not a regular file"},
    {"empty", [](const auto& dir) { return writeBytes(dir, "empty.flac", ""); }, TLX_EMPTY,
     "empty"},
    {"truncated_wav",
     [](const auto& dir) {
       // The header survives and still announces the full length, which the remaining bytes cannot
       // fill.
       const std::string bytes = wavBytes(dir);
       return writeBytes(dir, "cut.wav", bytes.substr(0, bytes.size() / 2));
     },
     TLX_TRUNCATED, "truncated"},
    {"text",
     [](const auto& dir) { return writeBytes(dir, "notes.wav", "just some words, no audio\n"); },
     TLX_NOT_AUDIO, "not audio"},
    {"unknown_ogg_codec", [](const auto& dir) { return writeBytes(dir, "talk.ogg", speexPage()); },
     TLX_UNSUPPORTED_CODEC, "unsupported codec"},
    {"mpeg_in_wav",
     [](const auto& dir) {
       // The container is a WAV file but the audio inside is MPEG, so recognising the container is
       // not enough to accept the file.
       const std::string mp3 = dir.file("inner.mp3");
       test_support::writeMp3(mp3, test_support::sine(440, 0.5, 0.5, 44100), 1, 44100);
       return writeBytes(dir, "mpeg.wav",
                         test_support::mpegInWavBytes(test_support::readFileBytes(mp3), 0x55));
     },
     TLX_UNSUPPORTED_CODEC, "unsupported codec"},
    {"pcm_wav_with_zero_rate",
     [](const auto& dir) {
       // Four bytes replace four, so later offsets and the chunk sizes still hold and the rate is
       // the one bad field.
       std::string bytes = wavBytes(dir);
       bytes.replace(24, 4, std::string(4, '\0'));  // the fmt chunk's sample rate
       return writeBytes(dir, "zero_rate.wav", bytes);
     },
     TLX_DAMAGED, "damaged audio"},
    {"flac_signature_then_garbage",
     [](const auto& dir) { return writeBytes(dir, "broken.flac", "fLaC" + std::string(200, 'x')); },
     TLX_DAMAGED, "damaged audio"},
};

// Names the case in test output rather than dumping its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class FileErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(FileErrors, GiveTheirStatusAndNoResult) {
  const ErrorCase& c = GetParam();
  // Each case gets its own directory, so files made by one cannot be found by another.
  test_support::TempDir dir;
  const std::string path = c.make(dir);
  tlx_result* result = reinterpret_cast<tlx_result*>(&dir);  // must be overwritten
  EXPECT_EQ(tlx_analyze_file(path.c_str(), nullptr, &result), c.status);
  EXPECT_EQ(result, nullptr);
  EXPECT_STREQ(tlx_status_message(c.status), c.message);
}

// Probing reads the headers only, so it says the same wherever opening the
// file decides; damage found while decoding is beyond what it reads.
TEST_P(FileErrors, ProbingSaysTheSameWhereTheHeadersDecide) {
  const ErrorCase& c = GetParam();
  test_support::TempDir dir;
  const std::string path = c.make(dir);
  tlx_result* result = nullptr;
  const tlx_status status = tlx_probe_file(path.c_str(), &result);
  // Takes ownership before any expectation, because a damaged file may probe successfully and its
  // result must then be freed.
  const api_test::Result owned(result);
  // A damaged file may go either way here. The other cases must give the same status as a full
  // analysis, so truncation too has to show without decoding.
  if (c.status == TLX_DAMAGED && status == TLX_OK) {
    EXPECT_NE(result, nullptr);
  } else {
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(result, nullptr);
  }
}

// gtest accepts only letters, digits and underscores in these names, and each must be unique,
// which limits what `name` may hold.
INSTANTIATE_TEST_SUITE_P(Statuses, FileErrors, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading needs permission; as root the check runs in a child that has
// dropped to an unprivileged user, since root reads anything.
TEST(FileErrorsAccess, UnreadableFileIsPermissionDenied) {
  test_support::TempDir dir;
  const std::string path = dir.file("locked.wav");
  test_support::writeFileBytes(path, wavBytes(dir));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // Lets another user pass through the directory. Were it closed, the lookup itself could be
  // denied and the test would pass without reaching the file's own mode.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer have the right to change
    // it. When not root, both calls are skipped.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(2);
    }
    // An expectation failing here would be lost with the child, so the outcome travels as its exit
    // code: 0 as expected, 1 for a wrong status or a stray result, 2 if the privileges could not
    // be dropped. _exit skips destructors, so the child does not run the one for `dir`.
    tlx_result* result = nullptr;
    const tlx_status status = tlx_analyze_file(path.c_str(), nullptr, &result);
    ::_exit(status == TLX_PERMISSION_DENIED && result == nullptr ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  // The exit code has a meaning only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

TEST(InvalidArguments, AreRefusedWithoutAResult) {
  const float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  tlx_result* result = nullptr;
  EXPECT_EQ(tlx_analyze_file(nullptr, nullptr, &result), TLX_INVALID_ARGUMENT);
  // The missing result pointer has to be noticed before the file is looked for, or the status
  // would be about the path.
  EXPECT_EQ(tlx_analyze_file("x.wav", nullptr, nullptr), TLX_INVALID_ARGUMENT);
  EXPECT_EQ(tlx_analyze_f32(samples, 2, 0, 44100, nullptr, &result), TLX_INVALID_ARGUMENT);
  EXPECT_EQ(tlx_analyze_f32(samples, 2, 2, 0, nullptr, &result), TLX_INVALID_ARGUMENT);
  EXPECT_EQ(tlx_analyze_f32(nullptr, 2, 2, 44100, nullptr, &result), TLX_INVALID_ARGUMENT);
  EXPECT_EQ(result, nullptr);
  // A value outside the enum still gives a text, not a null pointer.
  EXPECT_STREQ(tlx_status_message(static_cast<tlx_status>(999)), "unknown status");
}

}  // namespace
