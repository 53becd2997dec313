// Every descriptor the library opens is closed exactly once, whatever the
// file. Closing a number twice is silent when nothing reuses it, but in a
// threaded host another thread may have just opened a file under that number,
// which then reads the wrong file or fails. This binary replaces close() to
// count closes of descriptors that were not open.
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "audio_fixtures.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

std::atomic<int> closesOfClosedDescriptors{0};

int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int close(int fd) {
  const long result = ::syscall(SYS_close, fd);
  if (result != 0 && errno == EBADF) {
    ++closesOfClosedDescriptors;
  }
  return static_cast<int>(result);
}

namespace {

using test_support::TempDir;

struct DamagedFile {
  const char* name;
  // Changes the bytes of a valid 8 kHz mono 16-bit WAV or a valid MP3.
  std::string (*damage)(std::string wav, const std::string& mp3);
};

const DamagedFile kFiles[] = {
    {"valid.wav", [](std::string wav, const std::string&) { return wav; }},
    {"valid.mp3", [](std::string, const std::string& mp3) { return mp3; }},
    // A codec libsndfile refuses after it has opened the file.
    {"unknown-codec.wav",
     [](std::string wav, const std::string&) { return wav.replace(20, 2, "\x77\x77"); }},
    {"cut.wav", [](std::string wav, const std::string&) { return wav.substr(0, wav.size() / 2); }},
    {"cut-header.wav", [](std::string wav, const std::string&) { return wav.substr(0, 30); }},
    {"zero-rate.wav",
     [](std::string wav, const std::string&) { return wav.replace(24, 4, std::string(4, '\0')); }},
    {"no-fmt.wav", [](std::string wav, const std::string&) { return wav.replace(12, 4, "junk"); }},
    {"mpeg-in.wav",
     [](std::string, const std::string& mp3) { return test_support::mpegInWavBytes(mp3, 0x55); }},
    {"noise.mp3", [](std::string, const std::string&) { return std::string(3000, '\x5a'); }},
    {"empty.wav", [](std::string, const std::string&) { return std::string(); }},
};

TEST(DescriptorOwnership, EveryExportClosesWhatItOpensExactlyOnce) {
  TempDir dir;
  const auto tone = test_support::sine(440.0, 0.5, 1.0, 8000);
  test_support::writeSoundFile(dir.file("source.wav"), tone, 1, 8000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  test_support::writeMp3(dir.file("source.mp3"), tone, 1, 8000);
  const std::string wav = test_support::readFileBytes(dir.file("source.wav"));
  const std::string mp3 = test_support::readFileBytes(dir.file("source.mp3"));

  const int descriptorsBefore = openDescriptorCount();
  for (const DamagedFile& file : kFiles) {
    SCOPED_TRACE(file.name);
    const std::string path = dir.file(file.name);
    test_support::writeFileBytes(path, file.damage(wav, mp3));
    closesOfClosedDescriptors = 0;

    uint32_t channels = 0, rate = 0, frames = 0;
    freeAudio(decodeAudio(path.c_str(), &channels, &rate, &frames));
    detectKey(path.c_str(), 0);
    detectKey(path.c_str(), 1);
    intgLoudness(path.c_str());
    encodeAudio(path.c_str());

    EXPECT_EQ(closesOfClosedDescriptors.load(), 0);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
  }
}

}  // namespace
