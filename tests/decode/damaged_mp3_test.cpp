// MP3 streams damaged between their frames: stray bytes, and frames of
// another rate or channel count, as stitched files and broken downloads
// carry them. The first decoded frame fixes the stream's format; what does
// not fit it is skipped.
#include <gtest/gtest.h>

#include <random>

#include "audio_fixtures.h"
#include "decoded_samples.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

using test_support::LogCapture;
using test_support::TempDir;

std::string mp3Bytes(int rate, int channels, double seconds) {
  TempDir dir;
  const std::string path = dir.file("x.mp3");
  test_support::writeMp3(path, test_support::sine(440, 0.5, seconds, rate, channels), channels,
                         rate);
  return test_support::readFileBytes(path);
}

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
  }
  return bytes;
}

// Bytes that look like the start of a frame of another version, layer and
// rate (MPEG-2 layer II, 16 kHz, mono), followed by rubbish.
std::string foreignHeader() { return std::string("\xFF\xF5\x88\xC0", 4) + noise(200, 7); }

struct Stitch {
  const char* name;
  std::string between;
};

TEST(DamagedMp3, JunkAndForeignFramesBetweenGoodFramesAreSkipped) {
  const std::string good = mp3Bytes(44100, 2, 1.0);
  uint32_t goodFrames = 0;
  {
    TempDir dir;
    test_support::writeFileBytes(dir.file("good.mp3"), good);
    freeAudio(decodeAudio(dir.file("good.mp3").c_str(), nullptr, nullptr, &goodFrames));
    ASSERT_GT(goodFrames, 44100u);
  }

  const std::vector<Stitch> stitches = {
      {"stray bytes", noise(777, 1)},
      {"frames of another rate and channel count", mp3Bytes(22050, 1, 0.3)},
      {"a foreign frame header", foreignHeader()},
      {"all of them", noise(33, 2) + mp3Bytes(16000, 2, 0.2) + foreignHeader() + noise(5, 3)},
  };
  for (const auto& [name, between] : stitches) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir.file("stitched.mp3");
    test_support::writeFileBytes(path, good + between + good);

    LogCapture log;
    uint32_t channels = 0, rate = 0, frames = 0;
    test_support::DecodedSamples samples(decodeAudio(path.c_str(), &channels, &rate, &frames));
    ASSERT_NE(samples, nullptr);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, 44100u);
    // Both halves are there; a frame or two at the seam may be lost to the
    // bit reservoir.
    EXPECT_GE(frames, 2 * goodFrames - 3 * 1152);
    EXPECT_LE(frames, 2 * goodFrames);

    // The re-encoder reads its input through the same decoder.
    EXPECT_EQ(encodeAudio(path.c_str()), 0);
    EXPECT_TRUE(log.messages().empty());
  }
}

TEST(DamagedMp3, NothingDecodableStillFails) {
  TempDir dir;
  const std::string path = dir.file("junk.mp3");
  test_support::writeFileBytes(path, noise(5000, 9) + foreignHeader());
  LogCapture log;
  EXPECT_EQ(decodeAudio(path.c_str(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"open mp3 error\n"});
}

}  // namespace
