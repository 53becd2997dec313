// The MP3 route the measurements use: the decoder's float output, overshoots
// above full scale kept, and the encoder's delay and padding dropped where
// the stream states them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio_fixtures.h"
#include "decode/mp3_decoder.h"
#include "temp_dir.h"

namespace {

using test_support::Mp3InfoFrame;
using test_support::TempDir;
using tonalyx::Mp3Samples;

// Reads a whole file in blocks of up to 1024 frames and joins them into one interleaved vector. If
// the file can't be opened, the test is marked as failed, the result is empty and `*channels`
// keeps the caller's value, which is why callers start it at 0.
std::vector<float> readAll(const std::string& path, Mp3Samples samples, std::uint32_t* channels) {
  const auto reader = tonalyx::openMp3Reader(path.c_str(), samples);
  if (!reader) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  *channels = reader->channels();
  std::vector<float> all;
  std::vector<float> block(1024 * reader->channels());
  while (!reader->ended()) {
    // `read` counts frames while the vectors count samples. With 2 channels, a read of 300 frames
    // appends 600 samples, and whatever an earlier read left in the rest of the block stays out.
    const std::size_t frames = reader->read(block.data(), 1024);
    all.insert(all.end(), block.begin(), block.begin() + frames * reader->channels());
  }
  // The loop watches `ended()` alone, so this check is what tells a complete stream from one that
  // broke off in an error.
  EXPECT_FALSE(reader->failed());
  return all;
}

float largestMagnitude(const std::vector<float>& samples) {
  float largest = 0.0f;
  for (const float sample : samples) {
    // The absolute value makes negative overshoots count as much as positive ones.
    largest = std::max(largest, std::fabs(sample));
  }
  return largest;
}

TEST(Mp3FloatRoute, KeepsOvershootsThatSixteenBitSamplesClip) {
  // A full-scale square wave: the codec's ringing overshoots full scale.
  std::vector<float> square(44100);
  // Each level lasts 50 samples: i = 49 gives 0 and +1, i = 50 gives 1 and -1, i = 100 gives 2 and
  // +1 again. That is a 441 Hz square wave at 44100 Hz.
  for (std::size_t i = 0; i < square.size(); ++i) {
    square[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
  }
  TempDir dir;
  const std::string path = dir.file("square.mp3");
  test_support::writeMp3(path, square, 1, 44100);
  std::uint32_t channels = 0;
  // Both reads decode the same file, so the differing peaks come from the sample format asked for
  // and not from a second encoding.
  EXPECT_GT(largestMagnitude(readAll(path, Mp3Samples::Float, &channels)), 1.05f);
  EXPECT_LE(largestMagnitude(readAll(path, Mp3Samples::Int16, &channels)), 1.0f);
}

struct GaplessCase {
  int sampleRate;
  int channels;
  Mp3InfoFrame info;
};

class Mp3FloatLength : public testing::TestWithParam<GaplessCase> {};

TEST_P(Mp3FloatLength, IsTheEncodedLengthWhereTheStreamStatesIt) {
  const auto [rate, channelCount, info] = GetParam();
  // The 123 extra frames keep the length off a multiple of the MP3 frame size at each rate used
  // here. For 44100 Hz it is 30870 + 123 = 30993, between 26 and 27 frames of 1152 samples, so
  // output left in whole MP3 frames can't match by chance.
  const std::size_t frames = static_cast<std::size_t>(rate) * 7 / 10 + 123;
  TempDir dir;
  const std::string path = dir.file("tone.mp3");
  test_support::writeMp3(
      path, test_support::sine(440.0, 0.5, static_cast<double>(frames) / rate, rate, channelCount),
      channelCount, rate, 128, info);
  std::uint32_t channels = 0;
  const auto samples = readAll(path, Mp3Samples::Float, &channels);
  // This has to stop the test on a mismatch, because `channels` is the divisor below and stays 0
  // when the file could not be opened.
  ASSERT_EQ(channels, static_cast<std::uint32_t>(channelCount));
  if (info == Mp3InfoFrame::With) {
    EXPECT_EQ(samples.size() / channels, frames);
  } else {
    // Nothing states the delay: every decoded frame stays.
    EXPECT_GT(samples.size() / channels, frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3FloatLength,
                         testing::Values(GaplessCase{44100, 2, Mp3InfoFrame::With},
                                         GaplessCase{48000, 1, Mp3InfoFrame::With},
                                         GaplessCase{22050, 2, Mp3InfoFrame::With},
                                         GaplessCase{44100, 2, Mp3InfoFrame::Without}),
                         [](const auto& info) {
                           // Test names must be unique within the suite. The two 44100 Hz stereo
                           // cases differ only in the last part: 44100Hz2chInfo and
                           // 44100Hz2chBare.
                           return std::to_string(info.param.sampleRate) + "Hz" +
                                  std::to_string(info.param.channels) + "ch" +
                                  (info.param.info == Mp3InfoFrame::With ? "Info" : "Bare");
                         });

}  // namespace
