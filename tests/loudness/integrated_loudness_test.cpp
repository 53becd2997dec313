/*
 * Writes small audio files into a temporary directory and checks the number intgLoudness returns
 * for each path. That number carries three outcomes: 0.0 when a file cannot be measured, -300.0
 * when it was read but held no block that counts, and otherwise the loudness. Readings of real
 * programme are compared for exact equality with a LoudnessMeter fed the same decoded samples, and
 * within a tolerance with levels worked out from the test tones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "decoded_samples.h"
#include "loudness/loudness_meter.h"
#include "temp_dir.h"
#include "test_signals.h"
#include "tonalyx.h"

namespace {

using loudness_test::Segment;

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The file decoded as intgLoudness sees it, fed to a meter in one call.
float meterOnDecodedFile(const std::string& path) {
  std::uint32_t channels = 0, rate = 0, frames = 0;
  const test_support::DecodedSamples samples(decodeAudio(path.c_str(), &channels, &rate, &frames));
  // The 0.0 returned here is also what intgLoudness gives for an unreadable file, so the caller's
  // equality check could still hold; ADD_FAILURE is what makes the test fail.
  if (!samples) {
    ADD_FAILURE() << "cannot decode " << path;
    return 0.0f;
  }
  tonalyx::LoudnessMeter meter;
  meter.prepare(rate, static_cast<std::int32_t>(channels),
                tonalyx::LoudnessMeter::Mode::quantisedFromStart);
  meter.addInterleaved(samples.get(), channels, frames);
  return static_cast<float>(meter.integratedLoudness().value_or(-300.0));
}

TEST(IntgLoudness, ReturnsZeroWhenTheFileCannotBeMeasured) {
  test_support::TempDir dir;
  const std::vector<float> tone = loudness_test::toneSegments(44100, 2, {{-20, 1.0}});
  // Ordinary WAV data under a .flac name, so only the name sets it apart from files that do
  // measure.
  test_support::writeSoundFile(dir.file("tone.flac"), tone, 2, 44100, kPcm16);
  test_support::writeFileBytes(dir.file("garbage.wav"), std::string(4096, 'x'));
  test_support::writeSoundFile(dir.file("slow.wav"), std::vector<float>(90, 0.5f), 1, 9, kPcm16);

  // The 9 Hz file decodes; it is the rate that cannot be measured.
  std::uint32_t channels = 0, rate = 0, frames = 0;
  const test_support::DecodedSamples slow(
      decodeAudio(dir.file("slow.wav").c_str(), &channels, &rate, &frames));
  // A file that failed to decode would also give 0.0 below, so without this the slow.wav case
  // would not show that the rate is the cause.
  ASSERT_TRUE(slow);
  ASSERT_EQ(rate, 9u);

  EXPECT_EQ(intgLoudness(nullptr), 0.0f);
  for (const char* name : {"missing.wav", "tone.flac", "garbage.wav", "slow.wav"}) {
    EXPECT_EQ(intgLoudness(dir.file(name).c_str()), 0.0f) << name;
  }
}

TEST(IntgLoudness, ReportsNothingMeasuredForSilenceAndVeryShortFiles) {
  test_support::TempDir dir;
  test_support::writeSoundFile(dir.file("silence.wav"), std::vector<float>(2 * 88200, 0.0f), 2,
                               44100, kPcm16);
  test_support::writeSoundFile(dir.file("empty.wav"), {}, 2, 44100, kPcm16);
  for (const int rate : {44100, 48000}) {
    // One frame short of a 100 ms sub-block.
    const std::vector<float> loud = loudness_test::toneSegments(rate, 2, {{-6, 0.1}});
    const std::string name = "short" + std::to_string(rate) + ".wav";
    // Two samples are one stereo frame: this leaves 4409 frames at 44100 Hz and 4799 at 48000 Hz.
    test_support::writeSoundFile(dir.file(name), {loud.begin(), loud.end() - 2}, 2, rate, kPcm16);
  }
  for (const char* name : {"silence.wav", "empty.wav", "short44100.wav", "short48000.wav"}) {
    EXPECT_EQ(intgLoudness(dir.file(name).c_str()), -300.0f) << name;
  }
}

TEST(IntgLoudness, MeasuresWavAndMp3Files) {
  test_support::TempDir dir;
  // 5.3 s: the last 2048-frame block is a partial one.
  const std::vector<float> programme = loudness_test::variedProgramme(44100, 2, 5.3, 21);
  // 5.3 s is 233730 frames: 114 blocks of 2048 and 258 frames left over.
  test_support::writeSoundFile(dir.file("programme.wav"), programme, 2, 44100, kPcm16);
  const std::vector<float> tone = loudness_test::toneSegments(44100, 2, {{-23, 10.0}});
  test_support::writeSoundFile(dir.file("tone.wav"), tone, 2, 44100, kPcm16);
  test_support::writeMp3(dir.file("tone.mp3"), tone, 2, 44100, 128);
  const std::vector<float> mono = loudness_test::toneSegments(48000, 1, {{-20, 10.0}});
  test_support::writeSoundFile(dir.file("mono.wav"), mono, 1, 48000,
                               SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  for (const char* name : {"programme.wav", "tone.wav", "tone.mp3", "mono.wav"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const float loudness = intgLoudness(path.c_str());
    EXPECT_EQ(loudness, meterOnDecodedFile(path));
    EXPECT_EQ(intgLoudness(path.c_str()), loudness) << "a second call";
  }
  const float wav = intgLoudness(dir.file("tone.wav").c_str());
  // A sine's mean power lies 3 dB below its peak level, and two equal channels add those 3 dB
  // back.
  EXPECT_NEAR(wav, -23.0, 0.1);
  // The encoder itself takes a few tenths of a dB off this tone.
  EXPECT_NEAR(intgLoudness(dir.file("tone.mp3").c_str()), wav, 0.6);
  // One channel of a sine reads 3 dB below its peak level.
  EXPECT_NEAR(intgLoudness(dir.file("mono.wav").c_str()), -23.0, 0.1);
}

TEST(IntgLoudness, ConcurrentCallsOnOneFileAgree) {
  test_support::TempDir dir;
  const std::string path = dir.file("programme.wav");
  test_support::writeSoundFile(path, loudness_test::variedProgramme(48000, 2, 6.0, 22), 2, 48000,
                               kPcm16);
  const float expected = intgLoudness(path.c_str());
  // These bounds rule out both 0.0 and -300.0; otherwise threads that all failed in the same way
  // would count as agreeing.
  ASSERT_LT(expected, 0.0f);
  ASSERT_GT(expected, -60.0f);

  std::vector<float> results(4, 0.0f);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // Each thread writes only its own element, and results is never resized while they run, so no
    // lock is needed.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        const float value = intgLoudness(path.c_str());
        // A round that differs from the one before stores 1.0, which later rounds then differ from
        // as well, so the mismatch lasts. Since expected is below zero, 1.0 cannot pass for it.
        results[t] = round == 0 || results[t] == value ? value : 1.0f;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const float value : results) {
    EXPECT_EQ(value, expected);
  }
}

}  // namespace
