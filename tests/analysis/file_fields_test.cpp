// Every field of a file analysis, for each format the library reads, against
// libebur128 on the same samples and detectKey's key code.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "decoded_samples.h"
#include "ebur128_reference.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

using api_test::valueOf;

constexpr int kRate = 48000;
constexpr int kChannels = 2;

struct FormatCase {
  const char* name;
  const char* fileName;
  int soundFileFormat;  // 0 for MP3
  const char* codec;
  bool lossless;
};

const FormatCase kFormats[] = {
    {"wav16", "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "pcm", true},
    {"float_rf64", "music.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, "pcm", true},
    {"aiff24", "music.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "pcm", true},
    {"flac", "music.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", true},
    {"vorbis", "music.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "vorbis", false},
    {"opus", "music.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "opus", false},
    {"mp3", "music.mp3", 0, "mp3", false},
    // The content decides, not the name.
    {"flac_named_bin", "music.bin", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", true},
};

// Names the case in test output rather than dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

std::vector<float> decodedByTheExports(const std::string& path) {
  std::uint32_t channels = 0;
  std::uint32_t frames = 0;
  const test_support::DecodedSamples samples(
      decodeAudio(path.c_str(), &channels, nullptr, &frames));
  if (!samples) {
    return {};
  }
  return {samples.get(), samples.get() + std::size_t{frames} * channels};
}

class FileFields : public testing::TestWithParam<FormatCase> {};

TEST_P(FileFields, MatchTheReferenceMeterAndTheExportsKey) {
  const FormatCase& format = GetParam();
  test_support::TempDir dir;
  const std::vector<float> original = api_test::musicInCMajor(kRate, kChannels);
  const std::string path = dir.file(format.fileName);
  if (format.soundFileFormat == 0) {
    test_support::writeMp3(path, original, kChannels, kRate, 192, test_support::Mp3InfoFrame::With);
  } else {
    test_support::writeSoundFile(path, original, kChannels, kRate, format.soundFileFormat);
  }
  const api_test::Result result = api_test::analyzeFile(path);
  ASSERT_TRUE(result);

  EXPECT_EQ(tlx_result_channels(result.get()), 2u);
  EXPECT_EQ(tlx_result_sample_rate(result.get()), static_cast<std::uint32_t>(kRate));
  EXPECT_STREQ(tlx_result_codec(result.get()), format.codec);
  // Gapless: the encoders' delay and padding are not counted.
  const std::uint64_t frames = original.size() / kChannels;
  EXPECT_EQ(tlx_result_frames(result.get()), frames);
  EXPECT_DOUBLE_EQ(tlx_result_duration_seconds(result.get()), static_cast<double>(frames) / kRate);

  // The reference measures what libsndfile decodes, or for MP3 what the
  // exports decode (16-bit, with the encoder's delay and padding, which
  // shifts the blocks by a few milliseconds).
  const std::vector<float> decoded =
      format.soundFileFormat == 0 ? decodedByTheExports(path) : api_test::readWithSndfile(path);
  const measure_test::ReferenceMeasures reference =
      measure_test::measureWithEbur128(decoded, kRate, kChannels);
  const double loudnessTolerance = format.soundFileFormat == 0 ? 0.05 : 0.02;
  EXPECT_NEAR(valueOf(result.get(), tlx_result_integrated_loudness), reference.integrated,
              loudnessTolerance);
  // The loudest window depends on where the 100 ms steps fall, which the
  // MP3 reference's delay shifts.
  const double maximumTolerance = format.soundFileFormat == 0 ? 0.2 : 0.02;
  EXPECT_NEAR(valueOf(result.get(), tlx_result_max_momentary_loudness), reference.maxMomentary,
              maximumTolerance);
  EXPECT_NEAR(valueOf(result.get(), tlx_result_max_short_term_loudness), reference.maxShortTerm,
              maximumTolerance);
  EXPECT_NEAR(valueOf(result.get(), tlx_result_loudness_range), reference.loudnessRangeAt10Hz, 0.1);
  const double peakTolerance = format.soundFileFormat == 0 ? 0.3 : 0.1;
  EXPECT_NEAR(measure_test::decibels(valueOf(result.get(), tlx_result_true_peak)),
              measure_test::decibels(reference.truePeak), peakTolerance);
  if (format.soundFileFormat != 0) {
    EXPECT_FLOAT_EQ(static_cast<float>(valueOf(result.get(), tlx_result_sample_peak)),
                    static_cast<float>(reference.samplePeak));
  }

  // The exports read WAV: their key code for the same signal.
  const std::string wav = dir.file("reference.wav");
  test_support::writeSoundFile(wav, original, kChannels, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  int code = -1;
  double confidence = -1.0;
  ASSERT_EQ(tlx_result_key(result.get(), &code, &confidence), 1);
  EXPECT_EQ(code, detectKey(wav.c_str(), 0));
  EXPECT_GT(confidence, 0.5);
  EXPECT_LE(confidence, 1.0);

  const double* blocks = nullptr;
  std::size_t count = 0;
  ASSERT_EQ(tlx_result_gating_blocks(result.get(), &blocks, &count), 1);
  // One 400 ms block every 100 ms, from the fourth step on.
  EXPECT_EQ(count, frames / (kRate / 10) - 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileFields, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileFields, FiveOneFlacIsWeightedByItsLayout) {
  // FLAC fixes the 5.1 order: the LFE channel is left out and the surrounds
  // weigh 1.41, as libebur128 weighs the same order.
  test_support::TempDir dir;
  const std::vector<float> mono = api_test::musicInCMajor(kRate, 1, 4.0);
  std::vector<float> six;
  for (const float value : mono) {
    for (const float gain : {1.0f, 0.8f, 0.5f, 0.9f, 0.3f, 0.6f}) {
      six.push_back(value * gain);
    }
  }
  const std::string path = dir.file("surround.flac");
  test_support::writeSoundFile(path, six, 6, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  const api_test::Result result = api_test::analyzeFile(path);
  ASSERT_TRUE(result);
  EXPECT_EQ(tlx_result_channels(result.get()), 6u);
  const measure_test::ReferenceMeasures reference =
      measure_test::measureWithEbur128(api_test::readWithSndfile(path), kRate, 6);
  EXPECT_NEAR(valueOf(result.get(), tlx_result_integrated_loudness), reference.integrated, 0.02);
}

TEST(FileFields, Mp3AfterJunkIsFoundWhenNamedSo) {
  // No signature at the start: the name lets the decoder search for frames.
  test_support::TempDir dir;
  const std::string clean = dir.file("clean.mp3");
  test_support::writeMp3(clean, test_support::sine(440, 0.5, 2.0, 44100), 1, 44100);
  const std::string bytes = std::string(1000, '\x5a') + test_support::readFileBytes(clean);
  const std::string named = dir.file("junk.mp3");
  const std::string unnamed = dir.file("junk.bin");
  test_support::writeFileBytes(named, bytes);
  test_support::writeFileBytes(unnamed, bytes);
  const api_test::Result result = api_test::analyzeFile(named);
  ASSERT_TRUE(result);
  EXPECT_STREQ(tlx_result_codec(result.get()), "mp3");
  EXPECT_NEAR(tlx_result_duration_seconds(result.get()), 2.0, 0.1);
  tlx_result* none = nullptr;
  EXPECT_EQ(tlx_analyze_file(unnamed.c_str(), nullptr, &none), TLX_NOT_AUDIO);
}

TEST(FileFields, OpusHeaderGainIsApplied) {
  test_support::TempDir dir;
  const std::vector<float> original = api_test::musicInCMajor(kRate, kChannels, 4.0);
  const std::string plain = dir.file("plain.opus");
  const std::string gained = dir.file("gained.opus");
  test_support::writeSoundFile(plain, original, kChannels, kRate, SF_FORMAT_OGG | SF_FORMAT_OPUS);
  test_support::writeFileBytes(gained, test_support::readFileBytes(plain));
  api_test::setOpusHeaderGain(gained, -6.0);

  const api_test::Result a = api_test::analyzeFile(plain);
  const api_test::Result b = api_test::analyzeFile(gained);
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(valueOf(b.get(), tlx_result_integrated_loudness),
              valueOf(a.get(), tlx_result_integrated_loudness) - 6.0, 0.02);
  EXPECT_NEAR(measure_test::decibels(valueOf(b.get(), tlx_result_sample_peak)),
              measure_test::decibels(valueOf(a.get(), tlx_result_sample_peak)) - 6.0, 0.02);
}

}  // namespace
