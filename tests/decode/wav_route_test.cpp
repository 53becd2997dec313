// The ".wav" route: every WAV-family container and sample format decodes to
// the float scale in which full scale is 1.0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

#include "audio_fixtures.h"
#include "decoded_samples.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

using test_support::LogCapture;
using test_support::TempDir;

using Decoded = test_support::DecodedSamples;

// What one `decodeAudio` call gives: the buffer and the three values it reports, which start at 0.
struct Decode {
  Decoded samples;
  uint32_t channels = 0, sampleRate = 0, frames = 0;
};

// Makes no check of its own: a failed decode shows as null `samples`, so tests assert on that
// before they index the buffer.
Decode decode(const std::string& path) {
  Decode result;
  result.samples.reset(
      decodeAudio(path.c_str(), &result.channels, &result.sampleRate, &result.frames));
  return result;
}

// A two-channel test signal: a sine on the left, a slower negated one on the
// right, so that swapped or misaligned channels show.
std::vector<float> stereoSignal(int frames) {
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // Peaks of 0.8 and 0.6 stay inside full scale, so the integer formats can store the signal
    // without clipping.
    samples[2 * i] = static_cast<float>(0.8 * std::sin(i * 0.05));
    samples[2 * i + 1] = static_cast<float>(-0.6 * std::sin(i * 0.013));
  }
  return samples;
}

struct ContainerCase {
  const char* name;
  int format;
  // Largest difference allowed between a written and a decoded sample, on the scale where full
  // scale is 1.0. Zero demands the identical float.
  double tolerance;
};

class WavContainers : public testing::TestWithParam<ContainerCase> {};

// Writes the same stereo signal in each format and compares it sample by sample with what comes
// back, so a fault in scale, byte order or channel order shows as a mismatch.
TEST_P(WavContainers, DecodeToInterleavedFullScaleFloats) {
  TempDir dir;
  const std::string path = dir.file("signal.wav");
  const auto written = stereoSignal(3001);
  test_support::writeSoundFile(path, written, 2, 22050, GetParam().format);

  LogCapture log;
  const Decode result = decode(path);
  ASSERT_NE(result.samples, nullptr);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(result.channels, 2u);
  EXPECT_EQ(result.sampleRate, 22050u);
  // The loop below is bounded by what was written, 6002 samples, so the frame count must be right
  // before the decoded buffer is indexed.
  ASSERT_EQ(result.frames, 3001u);
  for (std::size_t i = 0; i < written.size(); ++i) {
    ASSERT_NEAR(result.samples[i], written[i], GetParam().tolerance) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavContainers,
    testing::Values(ContainerCase{"RiffPcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
                    ContainerCase{"RiffPcmU8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1.0 / 128},
                    ContainerCase{"RiffPcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1e-6},
                    ContainerCase{"RiffFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0},
                    ContainerCase{"RiffDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.0},
                    ContainerCase{"RifxPcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG,
                                  1.0 / 32768},
                    ContainerCase{"ExtensiblePcm24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1e-6},
                    ContainerCase{"Rf64Float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 0.0},
                    ContainerCase{"Wave64Pcm32", SF_FORMAT_W64 | SF_FORMAT_PCM_32, 1e-7},
                    ContainerCase{"AiffPcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.0 / 32768},
                    ContainerCase{"AifcFloat", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0},
                    ContainerCase{"AifcUlaw", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 0.02}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavRoute, SixteenBitHalfScaleIsExactlyOneHalfAndChannelsStayInOrder) {
  TempDir dir;
  const std::string path = dir.file("half.wav");
  // Two stereo frames. The left channel holds 0.5 in both and the right one only negative values,
  // so swapped channels would show at once.
  test_support::writeSoundFile(path, {0.5f, -0.25f, 0.5f, -1.0f}, 2, 8000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  const Decode result = decode(path);
  ASSERT_NE(result.samples, nullptr);
  EXPECT_EQ(result.frames, 2u);
  EXPECT_EQ(result.samples[0], 0.5f);  // 16384 / 32768
  // Exact comparison works because each expected value is a 16-bit number over 32768: -8192 gives
  // -0.25, and the lowest one, -32768, gives -1.0.
  EXPECT_EQ(result.samples[1], -0.25f);
  EXPECT_EQ(result.samples[2], 0.5f);
  EXPECT_EQ(result.samples[3], -1.0f);
}

TEST(WavRoute, FloatDataBeyondFullScaleIsNotClipped) {
  TempDir dir;
  const std::string path = dir.file("loud.wav");
  // Covers both directions: values past full scale on either side, which a clip would cut to 1.0
  // or -1.0, and a tiny one that a detour through integer samples would turn into 0.
  const std::vector<float> written = {1.5f, -2.25f, 1e-30f, 3.0e5f};
  test_support::writeSoundFile(path, written, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  const Decode result = decode(path);
  ASSERT_NE(result.samples, nullptr);
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(result.samples[i], written[i]);
  }
}

TEST(WavRoute, UpperCaseExtensionAndNullOutPointersStillDecode) {
  TempDir dir;
  const std::string path = dir.file("SONG.WAV");
  test_support::writeSoundFile(path, {0.5f, 0.25f, -0.5f}, 1, 8000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  // With null out pointers the call reports no length, so the test reads just the three samples it
  // wrote.
  Decoded samples(decodeAudio(path.c_str(), nullptr, nullptr, nullptr));
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples[0], 0.5f);
  EXPECT_EQ(samples[1], 0.25f);
  EXPECT_EQ(samples[2], -0.5f);
}

// An empty recording is a success and not an error: the caller gets a non-null buffer together
// with a count of 0.
TEST(WavRoute, EmptyDataChunkGivesABufferWithZeroFrames) {
  TempDir dir;
  const std::string path = dir.file("empty.wav");
  test_support::writeSoundFile(path, {}, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  // Starts at a value the decoder should not give, so that the 0 checked below must have been
  // written by the call.
  uint32_t frames = 99;
  Decoded samples(decodeAudio(path.c_str(), nullptr, nullptr, &frames));
  EXPECT_NE(samples, nullptr);
  EXPECT_EQ(frames, 0u);
}

TEST(WavRoute, FollowsSymbolicLinks) {
  TempDir dir;
  test_support::writeSoundFile(dir.file("real.wav"), {0.5f}, 1, 8000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::filesystem::create_symlink(dir.file("real.wav"), dir.file("link.wav"));

  // Only the link's path is handed to the decoder. The link also ends in ".wav", so the extension
  // picks the same route as the real file's would.
  const Decode result = decode(dir.file("link.wav"));
  ASSERT_NE(result.samples, nullptr);
  EXPECT_EQ(result.samples[0], 0.5f);
}

}  // namespace
