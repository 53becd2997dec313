// The ".mp3" route: frames decode to 16-bit samples divided by 32768, at the
// stream's own rate and channel count.
#include <gtest/gtest.h>

#include <cmath>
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

struct RateCase {
  int sampleRate;
  int channels;
  int kbps;
};

class Mp3Streams : public testing::TestWithParam<RateCase> {};

// Encodes one second of a tone at each rate and checks the decoded result in three ways: its
// shape, the 16-bit grid its values lie on, and its loudness.
TEST_P(Mp3Streams, KeepTheirRateAndChannelsAndSixteenBitScale) {
  const auto [rate, channels, kbps] = GetParam();
  TempDir dir;
  const std::string path = dir.file("tone.mp3");
  const double seconds = 1.0;
  test_support::writeMp3(path, test_support::sine(440.0, 0.5, seconds, rate, channels), channels,
                         rate, kbps);

  LogCapture log;
  uint32_t decodedChannels = 0, decodedRate = 0, frames = 0;
  Decoded samples(decodeAudio(path.c_str(), &decodedChannels, &decodedRate, &frames));
  // A null buffer must end the test here, since the loop below reads through it.
  ASSERT_NE(samples, nullptr);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(decodedChannels, static_cast<uint32_t>(channels));
  EXPECT_EQ(decodedRate, static_cast<uint32_t>(rate));
  // Every encoded frame comes back, encoder delay and padding included.
  EXPECT_GE(frames, static_cast<uint32_t>(seconds * rate));
  // Allows up to three MP3 frames of 1152 samples on top of the signal: at 8000 Hz the count may
  // lie between 8000 and 11456.
  EXPECT_LE(frames, static_cast<uint32_t>(seconds * rate) + 3 * 1152);

  double sumOfSquares = 0;
  // Samples are interleaved, so the buffer holds frames times channels values. The cast comes
  // first so that the product is formed in `std::size_t`.
  const std::size_t count = static_cast<std::size_t>(frames) * decodedChannels;
  for (std::size_t i = 0; i < count; ++i) {
    const float value = samples[i];
    ASSERT_GE(value, -1.0f);
    // The 16-bit range is lopsided: -32768 maps to exactly -1.0, but the highest value, 32767,
    // stays just below 1.0.
    ASSERT_LE(value, 32767.0f / 32768.0f);
    // Multiplying by 32768, a power of two, is exact in float, so a 16-bit value comes back as a
    // whole number and no tolerance is needed: 0.5 gives 16384.
    ASSERT_EQ(value * 32768.0f, std::round(value * 32768.0f)) << "not a 16-bit value at " << i;
    // The middle half is well clear of encoder delay and padding.
    if (i >= count / 4 && i < 3 * count / 4) {
      // Both channels go into one sum. With 88200 samples the range is 22050 to 66149, which is
      // the 44100 values (`count / 2`) the mean divides by. The expected RMS is about 0.354.
      sumOfSquares += double(value) * value;
    }
  }
  // The tone survives: RMS of a 0.5 sine.
  EXPECT_NEAR(std::sqrt(sumOfSquares / double(count / 2)), 0.5 / std::sqrt(2.0), 0.03);
}

INSTANTIATE_TEST_SUITE_P(Rates, Mp3Streams,
                         testing::Values(RateCase{8000, 1, 32}, RateCase{11025, 2, 64},
                                         RateCase{16000, 1, 64}, RateCase{22050, 2, 96},
                                         RateCase{32000, 1, 96}, RateCase{44100, 2, 128},
                                         RateCase{48000, 1, 128}, RateCase{48000, 2, 192}),
                         [](const auto& info) {
                           // The bit rate is not part of the name, so two cases with the same rate
                           // and channel count would clash. The two 48000 Hz cases differ in their
                           // channels.
                           return std::to_string(info.param.sampleRate) + "Hz" +
                                  std::to_string(info.param.channels) + "ch";
                         });

TEST(Mp3Route, ExtensionCaseDoesNotMatter) {
  TempDir dir;
  const std::string path = dir.file("song.Mp3");
  test_support::writeMp3(path, test_support::sine(440.0, 0.5, 0.2, 44100), 1, 44100);
  // The caller may pass null for all three out values when only the buffer matters.
  Decoded samples(decodeAudio(path.c_str(), nullptr, nullptr, nullptr));
  EXPECT_NE(samples, nullptr);
}

}  // namespace
