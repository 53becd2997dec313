// Every way decoding can fail: the message, the null result, untouched
// out-values, no console output and no hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "audio_fixtures.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

using test_support::LogCapture;
using test_support::TempDir;
using Messages = std::vector<std::string>;

// A value that no real channel count, rate or frame count here would take, so any write to an
// out-value shows up.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Decodes and expects failure with exactly the given messages, out-values
// untouched.
void expectFailure(const std::string& path, const Messages& expected) {
  // The capture has to exist before the decode, so that it holds the messages of this call alone.
  LogCapture log;
  uint32_t channels = kUntouched, sampleRate = kUntouched, frames = kUntouched;
  float* samples = decodeAudio(path.c_str(), &channels, &sampleRate, &frames);
  EXPECT_EQ(samples, nullptr) << path;
  // This matters when the expectation above fails: the unexpected buffer is then released instead
  // of leaking.
  freeAudio(samples);
  EXPECT_EQ(log.messages(), expected) << path;
  EXPECT_EQ(channels, kUntouched);
  EXPECT_EQ(sampleRate, kUntouched);
  EXPECT_EQ(frames, kUntouched);
}

// Goes through a temporary file and hands back its bytes. The format argument picks the container,
// so the result need not be a WAV.
std::string wavBytes(const std::vector<float>& samples, int channels, int rate, int format) {
  TempDir dir;
  test_support::writeSoundFile(dir.file("x.wav"), samples, channels, rate, format);
  return test_support::readFileBytes(dir.file("x.wav"));
}

std::string mp3Bytes() {
  TempDir dir;
  test_support::writeMp3(dir.file("x.mp3"), test_support::sine(440, 0.5, 0.3, 44100), 1, 44100);
  return test_support::readFileBytes(dir.file("x.mp3"));
}

const Messages kFileNotFound = {"file not found\n"};
const Messages kOpenWavError = {"open wav error\n"};
const Messages kOpenMp3Error = {"open mp3 error\n"};

TEST(DecodeFailures, MissingFileAndNullPath) {
  TempDir dir;
  expectFailure(dir.file("missing.wav"), kFileNotFound);
  // A missing folder on the way to the file gives the same message as a missing file.
  expectFailure(dir.file("missing/inside.mp3"), kFileNotFound);

  LogCapture log;
  // A null path is reported like a missing file, and null out-pointers are accepted alongside it.
  EXPECT_EQ(decodeAudio(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(log.messages(), kFileNotFound);
}

TEST(DecodeFailures, DanglingSymbolicLinkIsAMissingFile) {
  TempDir dir;
  // The link itself exists but its target does not, so the existence check has to follow links to
  // give this message.
  std::filesystem::create_symlink(dir.file("gone.wav"), dir.file("link.wav"));
  expectFailure(dir.file("link.wav"), kFileNotFound);
}

TEST(DecodeFailures, OtherExtensionsFailWithoutAMessage) {
  TempDir dir;
  const std::string wav = wavBytes({0.5f, 0.5f}, 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Every name gets the bytes of a valid WAV, so only the name can cause the failure. "song.wave"
  // shows that a longer extension does not match, and ".wav" alone does not count as one.
  for (const char* name : {"notes.txt", "song", "song.", "song.aiff", "song.wave", ".wav"}) {
    test_support::writeFileBytes(dir.file(name), wav);
    expectFailure(dir.file(name), {});
  }
}

// The extension picks the decoder and the error message. The content is not used to switch to the
// other decoder, even though it would be valid there.
TEST(DecodeFailures, ContentThatDoesNotMatchTheExtension) {
  TempDir dir;
  test_support::writeFileBytes(dir.file("mp3-inside.wav"), mp3Bytes());
  expectFailure(dir.file("mp3-inside.wav"), kOpenWavError);

  test_support::writeFileBytes(
      dir.file("wav-inside.mp3"),
      wavBytes(std::vector<float>(8000, 0.0f), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  expectFailure(dir.file("wav-inside.mp3"), kOpenMp3Error);
}

TEST(DecodeFailures, OtherContainersUnderAWavNameAreRejected) {
  TempDir dir;
  const std::vector<float> tone = test_support::sine(440, 0.5, 0.1, 8000);
  const std::vector<std::pair<const char*, int>> containers = {
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},     {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},   {"ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16}};
  // These are intact files written by libsndfile, so the rejection is about the container and not
  // about damage.
  for (const auto& [name, format] : containers) {
    const std::string path = dir.file(std::string(name) + ".wav");
    test_support::writeSoundFile(path, tone, 1, 8000, format);
    expectFailure(path, kOpenWavError);
  }
}

TEST(DecodeFailures, FilesCutShortInsideTheirDataFail) {
  TempDir dir;
  const std::vector<float> tone = test_support::sine(440, 0.5, 0.2, 8000, 2);
  for (const int format :
       {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG,
        SF_FORMAT_RF64 | SF_FORMAT_PCM_16, SF_FORMAT_W64 | SF_FORMAT_PCM_16,
        SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_FLOAT,
        SF_FORMAT_WAVEX | SF_FORMAT_PCM_24}) {
    // The tone has 1600 stereo frames, far more than the cut removes. With 4-byte frames (16 bits)
    // 101 bytes are 25 frames and 1 byte, with 8-byte frames (float) 12 frames and 5 bytes, and
    // with 6-byte frames (24 bits) 16 frames and 5 bytes.
    std::string bytes = wavBytes(tone, 2, 8000, format);
    // Each container ends with its sample data here; cutting 101 bytes lands
    // inside it, mid-frame.
    bytes.resize(bytes.size() - 101);
    const std::string path = dir.file("cut.wav");
    test_support::writeFileBytes(path, bytes);
    expectFailure(path, kOpenWavError);
  }
}

TEST(DecodeFailures, HandMadeHeaderAnnouncingMoreDataThanThereIs) {
  // RIFF header: 16-bit mono 8000 Hz, data chunk announcing 1000 bytes, 10 present.
  std::string header(
      "RIFF\x2e\x04\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
      "\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00"
      "data\xe8\x03\x00\x00",
      44);
  // The header above was built with its length of 44 given, since it contains zero bytes. These 10
  // bytes make five 16-bit samples where 500 are announced.
  header.append(10, '\x01');
  TempDir dir;
  test_support::writeFileBytes(dir.file("short.wav"), header);
  expectFailure(dir.file("short.wav"), kOpenWavError);
}

TEST(DecodeFailures, DirectoriesAndFifosPassTheExistenceCheckThenFailWithoutBlocking) {
  TempDir dir;
  // The folders carry audio extensions, so they get past the check on the name and fail only when
  // opened as audio.
  std::filesystem::create_directory(dir.file("x.mp3"));
  std::filesystem::create_directory(dir.file("x.wav"));
  expectFailure(dir.file("x.mp3"), kOpenMp3Error);
  expectFailure(dir.file("x.wav"), kOpenWavError);

  // An assertion and not an expectation: without the FIFOs the checks below would meet missing
  // files and report the wrong message.
  ASSERT_EQ(::mkfifo(dir.file("y.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("y.mp3").c_str(), 0600), 0);
  // A blocking open would hang here forever: nobody writes to these FIFOs.
  expectFailure(dir.file("y.wav"), kOpenWavError);
  expectFailure(dir.file("y.mp3"), kOpenMp3Error);

  // A device behind a file name: /dev/zero would never end.
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.wav"));
  // The link's target exists, so this must end as an open error and not as a missing file.
  expectFailure(dir.file("zero.wav"), kOpenWavError);
}

// Feeds damaged files and pure noise to the decoder while the process's own stdout and stderr are
// redirected to files, which must be empty at the end. Results are not compared, because a damaged
// file may still decode.
TEST(DecodeFailures, CorruptAndRandomBytesNeverCrashOrPrint) {
  TempDir dir;
  const std::string wav =
      wavBytes(test_support::sine(440, 0.5, 0.05, 8000), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string aiff = wavBytes(test_support::sine(440, 0.5, 0.05, 8000), 1, 8000,
                                    SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  const std::string mp3 = mp3Bytes();
  // libsndfile would hand MPEG inside a WAV to a decoder that prints.
  const std::string mpegWav = test_support::mpegInWavBytes(mp3, 0x55);
  // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
  std::mt19937 random(1234);

  // Console output from any decoder would land in these files.
  const std::string stdoutPath = dir.file("stdout.txt"), stderrPath = dir.file("stderr.txt");
  // Text still buffered from before must go to the real console first, or it would later be
  // flushed into the capture files and fail the test.
  fflush(stdout);
  fflush(stderr);
  // Keeps copies of the real descriptors, because dup2 below closes what 1 and 2 refer to.
  // Descriptors are redirected, not C++ streams, so output from C libraries is caught as well.
  const int savedOut = dup(1), savedErr = dup(2);
  const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(err, 2);

  for (int round = 0; round < 150; ++round) {
    for (const auto* original : {&wav, &aiff, &mp3, &mpegWav}) {
      std::string bytes = *original;
      // Flip bytes in the header region and anywhere in the file, and
      // sometimes cut the file.
      const int flips = 1 + static_cast<int>(random() % 8);
      // Even steps hit the first 128 bytes and odd ones any byte, so the header is damaged in
      // every round. With 3 flips, two land in the header region and one anywhere.
      for (int f = 0; f < flips; ++f) {
        const std::size_t region =
            f % 2 == 0 ? std::min<std::size_t>(bytes.size(), 128) : bytes.size();
        bytes[random() % region] = static_cast<char>(random());
      }
      if (random() % 3 == 0) {
        // The remainder is always below the current size, so the file really gets shorter and may
        // even become empty.
        bytes.resize(random() % bytes.size());
      }
      const std::string extension = original == &mp3 ? ".mp3" : ".wav";
      const std::string path = dir.file("fuzz" + extension);
      test_support::writeFileBytes(path, bytes);
      uint32_t channels = 0, sampleRate = 0, frames = 0;
      if (float* samples = decodeAudio(path.c_str(), &channels, &sampleRate, &frames)) {
        // Whatever decodes must be fully readable.
        volatile float sink = 0;
        // The frame count is widened before the multiplication, which could otherwise overflow 32
        // bits. The volatile sink keeps the compiler from dropping the reads.
        for (std::size_t i = 0; i < std::size_t(frames) * channels; ++i) {
          sink = sink + samples[i];
        }
        freeAudio(samples);
      }
    }
    // Between 1 and 4096 bytes, never empty. The same noise is then tried under both extensions to
    // reach both decoders.
    std::string noise(1 + random() % 4096, '\0');
    for (char& c : noise) {
      c = static_cast<char>(random());
    }
    for (const char* name : {"noise.wav", "noise.mp3"}) {
      test_support::writeFileBytes(dir.file(name), noise);
      freeAudio(decodeAudio(dir.file(name).c_str(), nullptr, nullptr, nullptr));
    }
  }

  // Buffered output has to be pushed into the capture files while they are still in place. Flushed
  // after the restore, it would reach the console and go unnoticed by the checks.
  fflush(stdout);
  fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(out);
  close(err);
  EXPECT_EQ(test_support::readFileBytes(stdoutPath), "");
  EXPECT_EQ(test_support::readFileBytes(stderrPath), "");
}

// Runs body in a child process as an unprivileged user; true when the child
// reported success.
template <typename Body>
bool runAsNobody(Body body) {
  // The account is looked up before the fork, so the child only has to switch to it. Without such
  // an account the function returns false, as if the body had failed.
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    // The group has to change first: after setuid the process is no longer root and may not change
    // its group.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      _exit(3);
    }
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, whose
    // pending output would otherwise appear twice.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has not exited normally, so a crash in the body counts as failure
  // too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DecodeFailures, AccessDenied) {
  if (geteuid() != 0 && access("/", W_OK) != 0) {
    GTEST_SKIP() << "needs root to switch to an unprivileged user";
  }
  TempDir dir;
  // A file inside a folder that the user may not enter: no status at all.
  std::filesystem::create_directory(dir.file("private"));
  test_support::writeSoundFile(dir.file("private/song.wav"), {0.5f}, 1, 8000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Only the owner may enter the folder, so the other user cannot even learn whether the song
  // exists.
  chmod(dir.file("private").c_str(), 0700);
  // A file that exists but may not be read.
  test_support::writeSoundFile(dir.file("locked.wav"), {0.5f}, 1, 8000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  chmod(dir.file("locked.wav").c_str(), 0600);

  const std::string hidden = dir.file("private/song.wav"), locked = dir.file("locked.wav");
  // The body returns one bool because expectations recorded in the child process would be lost to
  // the parent. Only the exit status comes back.
  EXPECT_TRUE(runAsNobody([&] {
    LogCapture log;
    uint32_t frames = kUntouched;
    // The && chain runs from left to right, so both calls have logged before the messages are
    // compared: one from decodeAudio and one from detectKey.
    const bool hiddenFails = decodeAudio(hidden.c_str(), nullptr, nullptr, &frames) == nullptr &&
                             detectKey(hidden.c_str(), 0) == -1 &&
                             log.messages() == Messages{"file not found\n", "file not found\n"};
    // Drops the two earlier messages, so that the comparison below sees only what the locked file
    // produces.
    log.clear();
    const bool lockedFails = decodeAudio(locked.c_str(), nullptr, nullptr, &frames) == nullptr &&
                             log.messages() == Messages{"open wav error\n"};
    return hiddenFails && lockedFails && frames == kUntouched;
  }));
}

TEST(DecodeFailures, ConcurrentDecodesAreIndependent) {
  TempDir dir;
  const std::vector<float> tone = test_support::sine(440, 0.5, 0.3, 44100, 2);
  test_support::writeSoundFile(dir.file("a.wav"), tone, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  test_support::writeMp3(dir.file("b.mp3"), tone, 2, 44100);

  // Reduces a decode to its format and a weighted sum. The weights run from 1 to 7 by position, so
  // samples that trade places usually change the sum, which a plain total would miss.
  auto fingerprint = [](const std::string& path) {
    uint32_t channels = 0, rate = 0, frames = 0;
    float* samples = decodeAudio(path.c_str(), &channels, &rate, &frames);
    double sum = 0;
    for (std::size_t i = 0; samples && i < std::size_t(frames) * channels; ++i) {
      sum += samples[i] * (i % 7 + 1);
    }
    freeAudio(samples);
    return std::tuple(channels, rate, frames, sum);
  };
  // The reference values are taken before any thread starts, from decodes that run alone.
  const auto wavExpected = fingerprint(dir.file("a.wav"));
  const auto mp3Expected = fingerprint(dir.file("b.mp3"));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The parity of t + i makes neighbouring threads start on different formats and each
        // thread alternate, so WAV and MP3 decodes can overlap.
        const bool wav = (t + i) % 2 == 0;
        if (fingerprint(dir.file(wav ? "a.wav" : "b.mp3")) != (wav ? wavExpected : mp3Expected)) {
          ++mismatches;
        }
      }
    });
  }
  // The threads use local variables by reference, so all must be joined before the count is read
  // and those variables go out of scope.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
