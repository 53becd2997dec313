/*
 * Checks tempo measurement through the public C interface, from options to result. The tests
 * render a signal with a known beat, analyze it from memory or from an MP3 file, and read the
 * tempo back with tlx_result_bpm, whose return value says whether there is one. They cover which
 * measures run, how the allowed BPM range is set and refused, and what the getters do when a value
 * was not measured. Raw pointers from the interface are wrapped in Options or Result right after
 * they are obtained.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "rhythm_synth.h"
#include "temp_dir.h"
#include "tonalyx/analysis.h"

namespace {

using api_test::Options;
using api_test::Result;

constexpr int kRate = 44100;

// Analyzes one channel at kRate. The status is checked with EXPECT because ASSERT returns without
// a value and cannot be used in a function that returns one; after a failure the caller goes on
// with whatever pointer was set.
Result analyze(const std::vector<float>& mono, const tlx_options* options) {
  tlx_result* result = nullptr;
  EXPECT_EQ(tlx_analyze_f32(mono.data(), mono.size(), 1, kRate, options, &result), TLX_OK);
  return Result(result);
}

TEST(TempoApi, AFileIsMeasuredByDefaultInTheSamePass) {
  const test_support::TempDir dir;
  const std::string path = dir.file("drums.mp3");
  const std::vector<float> mono = rhythm_synth::drums({.bpm = 126.0}, 20.0, kRate);
  std::vector<float> stereo;
  for (const float sample : mono) {
    // Writes each sample twice, giving two equal interleaved channels.
    stereo.insert(stereo.end(), {sample, sample});
  }
  test_support::writeMp3(path, stereo, 2, kRate);

  tlx_result* raw = nullptr;
  // Null options select the defaults, which must include tempo as well as key.
  ASSERT_EQ(tlx_analyze_file(path.c_str(), nullptr, &raw), TLX_OK);
  const Result result(raw);
  double bpm = 0.0;
  // Starts below the valid range, so a call that reports success without writing the confidence
  // fails the check below.
  double confidence = -1.0;
  ASSERT_EQ(tlx_result_bpm(result.get(), &bpm, &confidence), 1);
  EXPECT_NEAR(bpm, 126.0, 126.0 * 0.02);
  EXPECT_GT(confidence, 0.4);
  int key = -1;
  EXPECT_EQ(tlx_result_key(result.get(), &key, nullptr), 1);  // measured beside it
}

TEST(TempoApi, OnlyWhenAskedFor) {
  const Options options(tlx_options_new());
  tlx_options_set_measures(options.get(), TLX_MEASURE_PEAKS | TLX_MEASURE_KEY);
  const Result without = analyze(rhythm_synth::clickTrack(100.0, 10.0, kRate), options.get());
  double bpm = -1.0;
  EXPECT_EQ(tlx_result_bpm(without.get(), &bpm, nullptr), 0);
  // A getter that returns 0 must leave the output as it was, here at -1.
  EXPECT_EQ(bpm, -1.0);

  tlx_options_set_measures(options.get(), TLX_MEASURE_TEMPO);
  const Result alone = analyze(rhythm_synth::clickTrack(100.0, 10.0, kRate), options.get());
  ASSERT_EQ(tlx_result_bpm(alone.get(), &bpm, nullptr), 1);  // confidence may be null
  EXPECT_NEAR(bpm, 100.0, 2.0);
  double peak = 0.0;
  // Asking for tempo alone switches the peaks off, so this getter has nothing to report.
  EXPECT_EQ(tlx_result_sample_peak(alone.get(), &peak), 0);
  EXPECT_EQ(tlx_result_bpm(nullptr, &bpm, nullptr), 0);
  EXPECT_EQ(tlx_result_bpm(alone.get(), nullptr, nullptr), 0);
}

TEST(TempoApi, TheRangeFoldsTheBeat) {
  const Options options(tlx_options_new());
  ASSERT_EQ(tlx_options_set_bpm_range(options.get(), 40.0, 90.0), TLX_OK);
  const Result result = analyze(rhythm_synth::clickTrack(150.0, 20.0, kRate), options.get());
  double bpm = 0.0;
  ASSERT_EQ(tlx_result_bpm(result.get(), &bpm, nullptr), 1);
  // 150 lies above the range. Both a half (75) and a third (50) would fit into 40..90, and the
  // half is expected.
  EXPECT_NEAR(bpm, 75.0, 1.5);
}

TEST(TempoApi, AnImpossibleRangeIsRefusedAndTheOldOneKept) {
  const Options options(tlx_options_new());
  // The table holds bounds too low or too high, equal or reversed ones, and values that are not
  // finite. NaN needs its own cases because each ordered comparison with it is false, so a check
  // that just looks for values beyond a limit would let it pass.
  const double refused[][2] = {{0.0, 200.0},   {19.0, 200.0},  {60.0, 401.0},
                               {120.0, 120.0}, {150.0, 100.0}, {NAN, 200.0},
                               {60.0, NAN},    {-60.0, 200.0}, {60.0, INFINITY}};
  for (const auto& range : refused) {
    EXPECT_EQ(tlx_options_set_bpm_range(options.get(), range[0], range[1]), TLX_INVALID_ARGUMENT)
        << range[0] << ".." << range[1];
  }
  EXPECT_EQ(tlx_options_set_bpm_range(nullptr, 60.0, 200.0), TLX_INVALID_ARGUMENT);
  // still the default 60..200: 240 is halved
  const Result result = analyze(rhythm_synth::clickTrack(240.0, 20.0, kRate), options.get());
  double bpm = 0.0;
  ASSERT_EQ(tlx_result_bpm(result.get(), &bpm, nullptr), 1);
  EXPECT_NEAR(bpm, 120.0, 2.4);
}

TEST(TempoApi, RatesTooLowGiveNoTempo) {
  const std::vector<float> samples(3000 * 10, 0.1f);
  tlx_result* raw = nullptr;
  // The analysis as a whole still succeeds at 3000 Hz; the missing tempo shows only in the
  // getter's return value.
  ASSERT_EQ(tlx_analyze_f32(samples.data(), 3000 * 10, 1, 3000, nullptr, &raw), TLX_OK);
  const Result result(raw);
  double bpm = 0.0;
  EXPECT_EQ(tlx_result_bpm(result.get(), &bpm, nullptr), 0);
}

}  // namespace
