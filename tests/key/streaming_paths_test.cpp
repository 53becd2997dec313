// intgLoudness and detectKey, which measure files block by block as they
// decode, against the whole-buffer way: decodeAudio, then the meter fed in
// blocks of 2048 frames, or the mix-down handed to KeyFinder::keyOfAudio.
// Same values to the bit, same messages, same failures.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "chord_synth.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"
#include "whole_buffer_paths.h"

namespace {

using test_support::LogCapture;

// The length is a frame count rather than seconds, so a fixture can sit one frame to either side
// of a block, hop or analysis-frame boundary.
struct Fixture {
  std::string name;
  unsigned rate;
  int channels;
  std::size_t frames;
};

// GoogleTest builds a new object of this class for each test, so each starts with its own folder
// and file names can't clash between tests. A test makes a file with write or writes the bytes
// itself, then hands the path to expectSameResults.
class StreamingPaths : public ::testing::Test {
 protected:
  // Tonal content with a little of the other channels' own music, so that
  // the mix-down matters.
  std::string write(const Fixture& f, int format) {
    std::vector<std::vector<double>> channels;
    for (int c = 0; c < f.channels; ++c) {
      // The loop below reads f.frames samples from each channel, so the synthesised signal must
      // not come out shorter when seconds times rate rounds down. The extra 0.01 s is the margin:
      // 2049 frames at 44100 Hz ask for about 2490.
      const double seconds = static_cast<double>(f.frames) / f.rate + 0.01;
      // The channels get different keys: channel 0 pitch class 0 major, channel 1 pitch class 7
      // minor, channel 2 pitch class 14 % 12 = 2 major. A path that read just one channel would
      // analyse other music than the mix-down.
      channels.push_back(
          key_signals::chordProgression({(c * 7) % 12, c % 2 == 1}, seconds, f.rate));
    }
    std::vector<float> interleaved(f.frames * f.channels);
    for (std::size_t i = 0; i < f.frames; ++i) {
      for (int c = 0; c < f.channels; ++c) {
        interleaved[i * f.channels + c] = static_cast<float>(channels[c][i]);
      }
    }
    const std::string path = dir.file(f.name);
    // 0 stands for MP3. It can't collide with a libsndfile format, whose container bits are never
    // all zero.
    if (format == 0) {
      test_support::writeMp3(path, interleaved, f.channels, static_cast<int>(f.rate));
    } else {
      test_support::writeSoundFile(path, interleaved, f.channels, static_cast<int>(f.rate), format);
    }
    return path;
  }

  // Both paths, messages included, for the whole file and two limits.
  void expectSameResults(const std::string& path) {
    LogCapture log;
    const float whole = whole_buffer::loudness(path);
    // Copied before the clear, because the same capture then records the streaming call.
    const std::vector<std::string> wholeMessages = log.messages();
    log.clear();
    // Comparing bit patterns makes the match exact: 0.0 and -0.0 count as different, and a NaN
    // would equal an identical NaN, which a float comparison denies.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(intgLoudness(path.c_str())),
              std::bit_cast<std::uint32_t>(whole))
        << path << ": " << whole;
    EXPECT_EQ(log.messages(), wholeMessages) << path;

    // 0 means no limit. For long.wav, 240017 frames at 48000 Hz, the limits cut at 48000 and
    // 144000 frames; for one.wav they lie past the end and change nothing.
    for (const std::uint32_t maxSeconds : {0U, 1U, 3U}) {
      log.clear();
      const int expected = whole_buffer::key(path, maxSeconds);
      const std::vector<std::string> expectedMessages = log.messages();
      log.clear();
      EXPECT_EQ(detectKey(path.c_str(), maxSeconds), expected)
          << path << ", " << maxSeconds << " s";
      EXPECT_EQ(log.messages(), expectedMessages) << path << ", " << maxSeconds << " s";
    }
  }

  test_support::TempDir dir;
};

// At 44.1 kHz one decimated sample is 10 frames, a hop 40960 frames and an
// analysis frame 163840 frames; blocks are 2048 frames.
const Fixture kWavFixtures[] = {
    {"empty.wav", 44100, 1, 0},           {"one.wav", 44100, 2, 1},
    {"block-1.wav", 44100, 1, 2047},      {"block.wav", 44100, 2, 2048},
    {"block+1.wav", 44100, 2, 2049},      {"hop+3.wav", 44100, 1, 40963},
    {"frame-1.wav", 44100, 2, 163839},    {"frame.wav", 44100, 1, 163840},
    {"frame+9.wav", 44100, 2, 163849},    {"long.wav", 48000, 2, 48000 * 5 + 17},
    {"three.wav", 22050, 3, 22050 * 4},   {"high.wav", 96000, 2, 96000 * 2 + 1},
    {"low.wav", 8000, 1, 8000 * 3 + 5},   {"too-low-for-key.wav", 4347, 1, 9000},
    {"too-low-to-measure.wav", 8, 1, 40},
};

}  // namespace

TEST_F(StreamingPaths, WavFilesOfManyShapes) {
  for (const Fixture& f : kWavFixtures) {
    // Stereo fixtures are stored as float, mono and three-channel ones as 16-bit integers, so one
    // table covers both sample formats.
    const int format =
        f.channels == 2 ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    expectSameResults(write(f, format));
  }
}

TEST_F(StreamingPaths, SilenceAndOtherContainers) {
  test_support::writeSoundFile(dir.file("silence.wav"), std::vector<float>(2 * 44100 * 4, 0.0f), 2,
                               44100, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  expectSameResults(dir.file("silence.wav"));
  // Both names end in .wav although the data is AIFF or W64: libsndfile recognises the container
  // from the content, not from the name.
  expectSameResults(write({"aiff.wav", 44100, 2, 100000}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
  expectSameResults(write({"w64.wav", 48000, 1, 70001}, SF_FORMAT_W64 | SF_FORMAT_DOUBLE));
}

TEST_F(StreamingPaths, Mp3FilesWholeAndDamaged) {
  const std::string stereo = write({"stereo.mp3", 44100, 2, 44100 * 5}, 0);
  const std::string mono = write({"mono.mp3", 22050, 1, 22050 * 3}, 0);
  expectSameResults(stereo);
  expectSameResults(mono);

  const std::string bytes = test_support::readFileBytes(stereo);
  const std::string other = test_support::readFileBytes(mono);
  // No outcome is asserted for these bytes, just that both paths agree on it. In
  // layout-changes.mp3 a 22050 Hz mono stream follows a 44100 Hz stereo one in the same file.
  const struct {
    const char* name;
    std::string content;
  } damaged[] = {
      {"cut.mp3", bytes.substr(0, bytes.size() * 2 / 3 + 77)},
      {"junk-inside.mp3", bytes.substr(0, bytes.size() / 2) + std::string(3000, '\x55') +
                              bytes.substr(bytes.size() / 2)},
      {"layout-changes.mp3", bytes + other},
      {"header-only.mp3", bytes.substr(0, 4)},
      {"no-audio.mp3", std::string(5000, '\0')},
  };
  for (const auto& d : damaged) {
    test_support::writeFileBytes(dir.file(d.name), d.content);
    expectSameResults(dir.file(d.name));
  }
}

TEST_F(StreamingPaths, DamagedWavFiles) {
  const std::string path =
      write({"good.wav", 44100, 2, 44100 * 3}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string bytes = test_support::readFileBytes(path);
  // A stereo 16-bit frame takes 4 bytes and 1001 = 250 * 4 + 1, so the data breaks off inside a
  // frame.
  test_support::writeFileBytes(dir.file("cut.wav"), bytes.substr(0, bytes.size() - 1001));
  // 30 bytes end before the 44 that a plain PCM WAV header takes.
  test_support::writeFileBytes(dir.file("header-only.wav"), bytes.substr(0, 30));
  expectSameResults(dir.file("cut.wav"));
  expectSameResults(dir.file("header-only.wav"));

  // A non-finite sample fails the key finder wherever it lies in the
  // analysed frames, and the meter measures through it.
  auto samples = key_signals::toFloat(key_signals::chordProgression({2, false}, 3.0, 44100));
  // Sample 70000 lies at about 1.59 s. The 1 s limit stops at frame 44100 and leaves it out, while
  // the whole file and the 3 s limit take it in, so both outcomes are compared. The file must be
  // float, since integer PCM can't hold a NaN.
  samples[70000] = std::numeric_limits<float>::quiet_NaN();
  test_support::writeSoundFile(dir.file("nan.wav"), samples, 1, 44100,
                               SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  expectSameResults(dir.file("nan.wav"));
}

TEST_F(StreamingPaths, MissingAndUnsupportedFiles) {
  expectSameResults(dir.file("missing.wav"));
  // A folder exists but can't be decoded, so the reference key is -2, where the missing file above
  // gives -1.
  std::filesystem::create_directory(dir.file("folder.mp3"));
  expectSameResults(dir.file("folder.mp3"));
  test_support::writeFileBytes(dir.file("notes.txt"), "hello");
  expectSameResults(dir.file("notes.txt"));
}
