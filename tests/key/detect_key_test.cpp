// detectKey on real files: the steps around the key finder, the result codes
// and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "chord_synth.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

using key_signals::chordProgression;
using key_signals::keyCode;
using key_signals::MusicalKey;
using test_support::writeSoundFile;

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr MusicalKey kCMajor{0, false};
constexpr MusicalKey kEMinor{4, true};

// Each test gets its own directory, so file names may repeat between tests.
class DetectKey : public ::testing::Test {
 protected:
  test_support::TempDir dir;
};

// Code 24, the answer for silence, is deliberately not a key here.
bool isKey(int code) { return code >= 0 && code < 24; }

}  // namespace

TEST_F(DetectKey, MissingPathIsMinusOneWithOneMessage) {
  const std::string missing = dir.file("missing.wav");
  EXPECT_EQ(detectKey(missing.c_str(), 0), -1);  // no callback set
  test_support::LogCapture log;
  EXPECT_EQ(detectKey(missing.c_str(), 0), -1);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"file not found\n"});
  // Emptied so that the next comparison counts the messages of the null path alone.
  log.clear();
  EXPECT_EQ(detectKey(nullptr, 0), -1);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"file not found\n"});
}

TEST_F(DetectKey, UndecodablePathsAreMinusTwoWithoutMessage) {
  const auto tone = key_signals::toFloat(chordProgression(kCMajor, 2.0, 44100));
  // WAV data under an .ogg name: the samples are good, yet the call must still refuse the file.
  writeSoundFile(dir.file("tone.ogg"), tone, 1, 44100, kWav16);
  std::filesystem::create_directory(dir.file("folder.wav"));
  // Decodable, but at rates too low for the analysis.
  writeSoundFile(dir.file("low.wav"), key_signals::toFloat(chordProgression(kCMajor, 2.0, 4000)), 1,
                 4000, kWav16);
  // 4347 Hz is the highest rate that is still too low; key_finder_test.cpp shows 4348 being
  // accepted.
  writeSoundFile(dir.file("lowest.wav"), key_signals::toFloat(chordProgression(kCMajor, 2.0, 4347)),
                 1, 4347, kWav16);

  for (const char* name : {"tone.ogg", "low.wav", "lowest.wav"}) {
    test_support::LogCapture log;
    EXPECT_EQ(detectKey(dir.file(name).c_str(), 0), -2) << name;
    EXPECT_TRUE(log.messages().empty()) << name;
  }
  // A folder fails in the decoder, which reports it itself.
  EXPECT_EQ(detectKey(dir.file("folder.wav").c_str(), 0), -2);
}

// Checks both sides of the upper limit: 768000 Hz must be analysed and 768001 Hz refused. The
// highest rate may give a key or 24, because only acceptance matters here.
TEST_F(DetectKey, RatesAbove768KilohertzAreMinusTwoWithoutMessage) {
  const auto chords = [](int rate) {
    return key_signals::toFloat(chordProgression(kCMajor, 1.0, rate));
  };
  writeSoundFile(dir.file("highest.wav"), chords(768000), 1, 768000, kWav16);
  writeSoundFile(dir.file("too-high.wav"), chords(768001), 1, 768001, kWav16);
  // A tiny file whose header claims 2^31 - 1 Hz.
  writeSoundFile(dir.file("absurd.wav"), std::vector<float>(50, 0.25f), 1, 8000, kWav16);
  std::string absurd = test_support::readFileBytes(dir.file("absurd.wav"));
  // Makes sure the format chunk comes first, right after the 12-byte RIFF header. Only then is the
  // sample rate at offset 24: 12 + 8 bytes of chunk header + 2 of format tag + 2 of channel count.
  ASSERT_EQ(absurd.substr(12, 4), "fmt ");
  // The field is little-endian, so these bytes read as 0x7FFFFFFF = 2147483647. The length 4 is
  // unchanged, which keeps every later offset valid.
  absurd.replace(24, 4, "\xFF\xFF\xFF\x7F");
  test_support::writeFileBytes(dir.file("absurd.wav"), absurd);

  test_support::LogCapture log;
  const int highest = detectKey(dir.file("highest.wav").c_str(), 0);
  EXPECT_TRUE(isKey(highest) || highest == 24) << highest;
  EXPECT_EQ(detectKey(dir.file("too-high.wav").c_str(), 0), -2);
  EXPECT_EQ(detectKey(dir.file("absurd.wav").c_str(), 0), -2);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(DetectKey, NonFiniteSamplesAreMinusTwoWithoutMessage) {
  for (const float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto samples = key_signals::toFloat(chordProgression(kCMajor, 2.0, 44100));
    samples[1000] = bad;
    // Must be a float file: 16-bit PCM has no way to store NaN or infinity.
    writeSoundFile(dir.file("bad.wav"), samples, 1, 44100, kWavFloat);
    test_support::LogCapture log;
    EXPECT_EQ(detectKey(dir.file("bad.wav").c_str(), 0), -2);
    EXPECT_TRUE(log.messages().empty());
  }
}

TEST_F(DetectKey, FindsKeysOfWavAndMp3Files) {
  for (const MusicalKey key : {kCMajor, kEMinor}) {
    const auto tone = key_signals::toFloat(chordProgression(key, 8.0, 44100));
    writeSoundFile(dir.file("k.wav"), tone, 1, 44100, kWav16);
    test_support::writeMp3(dir.file("k.mp3"), tone, 1, 44100, 192);
    // The expected codes are 6 for C major and 15 for E minor. The MP3 must give the same code
    // although its samples are only approximately those of the WAV.
    EXPECT_EQ(detectKey(dir.file("k.wav").c_str(), 0), keyCode(key));
    EXPECT_EQ(detectKey(dir.file("k.mp3").c_str(), 0), keyCode(key));
  }
}

// Two equal channels must average back to the mono signal, while a channel and its negation cancel
// in every frame and must come out as silence. An analysis of one channel alone, or of the
// channels one after the other, would find a key in the opposed file.
TEST_F(DetectKey, StereoMixesDownToTheMean) {
  const auto music = chordProgression(kEMinor, 6.0, 48000);
  std::vector<double> negated(music);
  for (double& x : negated) {
    x = -x;
  }
  writeSoundFile(dir.file("mono.wav"), key_signals::toFloat(music), 1, 48000, kWavFloat);
  writeSoundFile(dir.file("equal.wav"), key_signals::toStereo(music, music), 2, 48000, kWavFloat);
  writeSoundFile(dir.file("opposed.wav"), key_signals::toStereo(music, negated), 2, 48000,
                 kWavFloat);

  const int mono = detectKey(dir.file("mono.wav").c_str(), 0);
  EXPECT_TRUE(isKey(mono));
  EXPECT_EQ(detectKey(dir.file("equal.wav").c_str(), 0), mono);
  EXPECT_EQ(detectKey(dir.file("opposed.wav").c_str(), 0), 24);
}

TEST_F(DetectKey, SilenceAndEmptyFilesAreTwentyFour) {
  // Three seconds of two interleaved channels, hence the factor 2.
  writeSoundFile(dir.file("silent.wav"), std::vector<float>(2 * 44100 * 3, 0.0f), 2, 44100, kWav16);
  writeSoundFile(dir.file("empty.wav"), {}, 1, 44100, kWav16);
  EXPECT_EQ(detectKey(dir.file("silent.wav").c_str(), 0), 24);
  EXPECT_EQ(detectKey(dir.file("empty.wav").c_str(), 0), 24);
}

TEST_F(DetectKey, ShortTonalAudioStillHasAKey) {
  // Half a second: far less than one analysis frame.
  writeSoundFile(dir.file("short.wav"), key_signals::toFloat(chordProgression(kCMajor, 0.5, 44100)),
                 1, 44100, kWav16);
  // 22050 samples shrink to 2205 after decimation by 10, which is less than one hop of 4096, so a
  // single partly filled frame has to yield the key.
  EXPECT_TRUE(isKey(detectKey(dir.file("short.wav").c_str(), 0)));
}

TEST_F(DetectKey, MaxSecondsLimitsTheAnalysedFramesExactly) {
  // A NaN shows whether a frame was analysed: inside the analysed frames it
  // fails the call, beyond them it is never looked at.
  const auto music = key_signals::toFloat(chordProgression(kCMajor, 3.0, 44100));
  // Holds exactly the frames that a limit of one second should leave, so its key is the reference
  // for the limited call on the longer file.
  writeSoundFile(dir.file("first-second.wav"),
                 std::vector<float>(music.begin(), music.begin() + 44100), 1, 44100, kWavFloat);
  const int firstSecondKey = detectKey(dir.file("first-second.wav").c_str(), 0);
  ASSERT_TRUE(isKey(firstSecondKey));

  // The cases come in pairs around each limit: with two seconds, frame 88199 is the last one
  // analysed and 88200 the first one skipped. The file has 132300 frames. The 97392 row exposes
  // 32-bit arithmetic, since a limit wrapped to 19904 frames would never reach the NaN in the last
  // frame.
  const struct {
    std::uint32_t maxSeconds;
    std::size_t nanFrame;
    bool nanAnalysed;
  } cases[] = {
      {0, 44100, true},  // the whole file
      {1, 44099, true},  // the first second's last frame
      {1, 44100, false},
      {2, 88199, true},
      {2, 88200, false},
      {5, music.size() - 1, true},       // longer than the file
      {100000, music.size() - 1, true},  // 100000 × 44100 does not fit 32 bits
      {97392, music.size() - 1, true},   // in 32 bits this would wrap to 19904 frames
  };
  for (const auto& c : cases) {
    auto samples = music;
    samples[c.nanFrame] = std::numeric_limits<float>::quiet_NaN();
    writeSoundFile(dir.file("nan.wav"), samples, 1, 44100, kWavFloat);
    const int key = detectKey(dir.file("nan.wav").c_str(), c.maxSeconds);
    if (c.nanAnalysed) {
      EXPECT_EQ(key, -2) << c.maxSeconds << " " << c.nanFrame;
    } else if (c.maxSeconds == 1) {
      // Beyond proving the NaN was skipped, this shows that the limited call analyses the same
      // audio as a file cut at one second.
      EXPECT_EQ(key, firstSecondKey) << c.nanFrame;
    } else {
      EXPECT_TRUE(isKey(key)) << c.maxSeconds << " " << c.nanFrame;
    }
  }
}

// Runs the concurrent calls first and the sequential ones afterwards. In the opposite order the
// shared tables would already be built when the threads start, and the race to build them would go
// untested.
TEST_F(DetectKey, OverlappingCallsGiveTheSequentialAnswers) {
  // Different rates and decoders, so that threads build shared filters and
  // kernels at the same time (each test runs in a fresh process).
  const struct {
    const char* name;
    MusicalKey key;
    unsigned rate;
  } files[] = {{"a.wav", kCMajor, 44100},
               {"b.wav", kEMinor, 48000},
               {"c.mp3", {9, true}, 22050},
               {"d.wav", {3, false}, 32000}};
  std::vector<std::string> paths;
  for (const auto& f : files) {
    paths.push_back(dir.file(f.name));
    const auto samples = key_signals::toFloat(chordProgression(f.key, 8.0, f.rate));
    if (std::string(f.name).ends_with(".mp3")) {
      test_support::writeMp3(paths.back(), samples, 1, static_cast<int>(f.rate));
    } else {
      writeSoundFile(paths.back(), samples, 1, static_cast<int>(f.rate), kWav16);
    }
  }

  constexpr std::size_t kThreadCount = 4;
  constexpr std::size_t kRounds = 3;
  // One preallocated row per thread and one slot per call: no two threads write the same element
  // and no vector grows while they run, so no lock is needed.
  std::vector<std::vector<int>> concurrent(kThreadCount, std::vector<int>(paths.size() * kRounds));
  {
    // The enclosing block matters: jthread joins in its destructor, so all results are complete
    // before the code after the block reads them.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreadCount; ++t) {
      // `t` is copied because the loop changes it while earlier threads run; the rest is captured
      // by reference and outlives the threads.
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < paths.size() * kRounds; ++i) {
          // Each thread walks the files from a different starting point.
          const std::size_t file = (i + t) % paths.size();
          concurrent[t][i] = detectKey(paths[file].c_str(), 0);
        }
      });
    }
  }

  std::vector<int> sequential;
  for (const auto& path : paths) {
    sequential.push_back(detectKey(path.c_str(), 0));
  }
  for (std::size_t f = 0; f < paths.size(); ++f) {
    // Checks the sequential answers against the known keys, so that calls agreeing on a wrong
    // answer cannot pass.
    EXPECT_EQ(sequential[f], keyCode(files[f].key)) << paths[f];
  }
  for (std::size_t t = 0; t < kThreadCount; ++t) {
    for (std::size_t i = 0; i < paths.size() * kRounds; ++i) {
      // Uses the same file order as the threads: call 3 of thread 1 analysed file (3 + 1) % 4 = 0.
      EXPECT_EQ(concurrent[t][i], sequential[(i + t) % paths.size()])
          << "thread " << t << " call " << i;
    }
  }
}
