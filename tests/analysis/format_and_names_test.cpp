// The calls a host needs besides a full analysis: a file's format from its
// headers, the sample peak without the true peak, and key names.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <set>
#include <string>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "temp_dir.h"

namespace {

using api_test::Options;
using api_test::Result;

// Counterpart of analyzeFile for the headers alone. The owner is empty after a failure, so the
// caller asserts it before use.
Result probe(const std::string& path) {
  tlx_result* result = nullptr;
  EXPECT_EQ(tlx_probe_file(path.c_str(), &result), TLX_OK) << path;
  return Result(result);
}

TEST(ProbeFile, GivesTheFormatWithoutMeasuring) {
  test_support::TempDir dir;
  const auto music = api_test::musicInCMajor(44100, 2, 2.0);
  const std::string wav = dir.file("music.wav");
  const std::string flac = dir.file("music.flac");
  const std::string mp3 = dir.file("music.mp3");
  test_support::writeSoundFile(wav, music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  test_support::writeSoundFile(flac, music, 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  test_support::writeMp3(mp3, music, 2, 44100);

  // `path` is a reference, so the three strings above must outlive the table.
  const struct {
    const std::string& path;
    const char* codec;
    bool exactFrames;  // an MP3 without a frame count only estimates them
  } cases[] = {{wav, "pcm", true}, {flac, "flac", true}, {mp3, "mp3", false}};
  for (const auto& c : cases) {
    const Result probed = probe(c.path);
    const Result analysed = api_test::analyzeFile(c.path);
    ASSERT_TRUE(probed && analysed) << c.path;
    EXPECT_STREQ(tlx_result_codec(probed.get()), c.codec);
    EXPECT_EQ(tlx_result_channels(probed.get()), 2u) << c.path;
    EXPECT_EQ(tlx_result_sample_rate(probed.get()), 44100u) << c.path;
    if (c.exactFrames) {
      // Here the count announced by the headers is held against the count from a full analysis of
      // the same file.
      EXPECT_EQ(tlx_result_frames(probed.get()), tlx_result_frames(analysed.get())) << c.path;
    }
    // The getters must return 0 for a probed file. Checking the return value keeps "not measured"
    // apart from a measured zero.
    double value = 0.0;
    int code = 0;
    EXPECT_EQ(tlx_result_sample_peak(probed.get(), &value), 0) << c.path;
    EXPECT_EQ(tlx_result_integrated_loudness(probed.get(), &value), 0) << c.path;
    EXPECT_EQ(tlx_result_key(probed.get(), &code, nullptr), 0) << c.path;
  }
}

TEST(SamplePeakAlone, EqualsTheFullAnalysisPeakWithoutTheTruePeak) {
  test_support::TempDir dir;
  const std::string path = dir.file("music.mp3");
  test_support::writeMp3(path, api_test::musicInCMajor(48000, 2, 3.0), 2, 48000);

  const Options options(tlx_options_new());
  tlx_options_set_measures(options.get(), TLX_MEASURE_SAMPLE_PEAK);
  const Result alone = api_test::analyzeFile(path, options.get());
  const Result full = api_test::analyzeFile(path);
  ASSERT_TRUE(alone && full);

  const double peak = api_test::valueOf(alone.get(), tlx_result_sample_peak);
  // The music is scaled to peak at 0.7. MP3 coding moves that a little, so 0.5 leaves room for the
  // loss and still rules out a peak that was hardly measured.
  EXPECT_GT(peak, 0.5);
  // Exact equality: leaving out the other measures must not change the samples or the way the peak
  // is taken.
  EXPECT_EQ(peak, api_test::valueOf(full.get(), tlx_result_sample_peak));
  EXPECT_TRUE(std::isnan(api_test::valueOf(alone.get(), tlx_result_true_peak)));
  EXPECT_TRUE(std::isnan(api_test::valueOf(alone.get(), tlx_result_integrated_loudness)));
  // Every frame was read for it, as for the full analysis.
  EXPECT_EQ(tlx_result_frames(alone.get()), tlx_result_frames(full.get()));
}

TEST(KeyNames, EachStyleSpellsTheKeysAsItsReadersExpect) {
  // Codes climb from A in semitones, two to a semitone, even for major and odd for minor. Code 19
  // is 19 / 2 = 9 semitones above A, so F♯, and odd, so minor.
  const struct {
    int code;
    const char* standard;
    // Differs from the standard names in the rows spelled with flats: 2, 13 and 22. The standard
    // spelling depends on the mode as well as the pitch, as 22 is A♭ major but 23 is G♯ minor.
    const char* sharps;
    const char* camelot;
    const char* openKey;
    // The short styles write plain b and # where the long names use the ♭ and ♯ signs.
    const char* shortName;
    const char* shortSharps;
  } cases[] = {
      {0, "A major", "A major", "11B", "4d", "A", "A"},
      {1, "A minor", "A minor", "8A", "1m", "Am", "Am"},
      {2, "B♭ major", "A♯ major", "6B", "11d", "Bb", "A#"},
      {6, "C major", "C major", "8B", "1d", "C", "C"},
      {9, "C♯ minor", "C♯ minor", "12A", "5m", "C#m", "C#m"},
      {13, "E♭ minor", "D♯ minor", "2A", "7m", "Ebm", "D#m"},
      {19, "F♯ minor", "F♯ minor", "11A", "4m", "F#m", "F#m"},
      {22, "A♭ major", "G♯ major", "4B", "9d", "Ab", "G#"},
      {23, "G♯ minor", "G♯ minor", "1A", "6m", "G#m", "G#m"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(tlx_key_name(c.code, TLX_KEY_STYLE_STANDARD), c.standard) << c.code;
    EXPECT_STREQ(tlx_key_name(c.code, TLX_KEY_STYLE_SHARPS), c.sharps) << c.code;
    EXPECT_STREQ(tlx_key_name(c.code, TLX_KEY_STYLE_CAMELOT), c.camelot) << c.code;
    EXPECT_STREQ(tlx_key_name(c.code, TLX_KEY_STYLE_OPEN_KEY), c.openKey) << c.code;
    EXPECT_STREQ(tlx_key_name(c.code, TLX_KEY_STYLE_SHORT), c.shortName) << c.code;
    EXPECT_STREQ(tlx_key_name(c.code, TLX_KEY_STYLE_SHORT_SHARPS), c.shortSharps) << c.code;
  }
}

TEST(KeyNames, TheWheelsAreCirclesOfFifthsAndOtherCodesHaveNoName) {
  // On each wheel every key has its own place; a fifth up (code + 14) is
  // one step on, and a minor key shares the number of its relative major
  // (code + 5).
  for (const tlx_key_style style : {TLX_KEY_STYLE_CAMELOT, TLX_KEY_STYLE_OPEN_KEY}) {
    std::set<std::string> seen;
    // stoi stops at the letter, so "11B" gives 11. It throws on an empty name, so this is called
    // with codes from 0 to 23 only.
    const auto number = [style](int code) { return std::stoi(tlx_key_name(code, style)); };
    for (int code = 0; code < 24; ++code) {
      seen.insert(tlx_key_name(code, style));
      // 14 is seven semitones of two codes each, so the mode stays the same. The remainder wraps
      // the wheel: code 9 is 12A, and its fifth, code 23, is 12 % 12 + 1 = 1A.
      EXPECT_EQ(number((code + 14) % 24), number(code) % 12 + 1) << code;
      if (code % 2 == 1) {
        // Three semitones up is 6 codes, less 1 to go from minor to major. Code 1 is 8A and code 6
        // is 8B.
        EXPECT_EQ(number(code), number((code + 5) % 24)) << code;
      }
    }
    // Major and minor share the twelve numbers, so 24 different names also prove that the letter
    // tells them apart.
    EXPECT_EQ(seen.size(), 24u);
  }
  // Both sides of the valid range, including 24, the code that silence is given. The name is an
  // empty string, not null, so it can be printed unchecked.
  for (const int code : {-2, -1, 24, 25}) {
    EXPECT_STREQ(tlx_key_name(code, TLX_KEY_STYLE_STANDARD), "") << code;
  }
  // Code 6 is valid, so the empty name here comes from the unknown style.
  EXPECT_STREQ(tlx_key_name(6, static_cast<tlx_key_style>(99)), "");
}

}  // namespace
