// Options: the measures chosen, the key's time limit, cancellation and
// progress.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "temp_dir.h"

namespace {

using api_test::valueOf;

constexpr int kRate = 44100;

// gtest builds a new fixture for each test, so every test has its own five-second stereo FLAC and
// its own options, and no setting or callback carries over to the next.
class Callbacks : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("music.flac");
    test_support::writeSoundFile(path_, api_test::musicInCMajor(kRate, 2, 5.0), 2, kRate,
                                 SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    options_.reset(tlx_options_new());
    // A fatal failure in SetUp keeps the test body from running with null options.
    ASSERT_TRUE(options_);
  }

  test_support::TempDir dir_;
  std::string path_;
  api_test::Options options_;
};

TEST_F(Callbacks, MeasuresAreThoseAskedFor) {
  tlx_options_set_measures(options_.get(), TLX_MEASURE_KEY);
  const api_test::Result keyOnly = api_test::analyzeFile(path_, options_.get());
  int code = -1;
  EXPECT_EQ(tlx_result_key(keyOnly.get(), &code, nullptr), 1);
  EXPECT_TRUE(std::isnan(valueOf(keyOnly.get(), tlx_result_integrated_loudness)));
  EXPECT_TRUE(std::isnan(valueOf(keyOnly.get(), tlx_result_true_peak)));
  const double* blocks = nullptr;
  std::size_t count = 0;
  EXPECT_EQ(tlx_result_gating_blocks(keyOnly.get(), &blocks, &count), 0);

  // The same options are used again: this call has to replace the earlier choice, not add to it,
  // or the key would still be present below.
  tlx_options_set_measures(options_.get(), TLX_MEASURE_LOUDNESS);
  const api_test::Result loudnessOnly = api_test::analyzeFile(path_, options_.get());
  // `code` still holds the key from the first analysis and is compared again at the end, so this
  // refused call must also leave it untouched.
  EXPECT_EQ(tlx_result_key(loudnessOnly.get(), &code, nullptr), 0);
  EXPECT_TRUE(std::isnan(valueOf(loudnessOnly.get(), tlx_result_sample_peak)));
  EXPECT_FALSE(std::isnan(valueOf(loudnessOnly.get(), tlx_result_integrated_loudness)));

  // Each measure alone gives what it gives among all of them.
  const api_test::Result all = api_test::analyzeFile(path_);
  EXPECT_EQ(valueOf(loudnessOnly.get(), tlx_result_integrated_loudness),
            valueOf(all.get(), tlx_result_integrated_loudness));
  // Starts at a value other than the -1 given to `code`, so two missing keys would not compare
  // equal.
  int allCode = -2;
  tlx_result_key(all.get(), &allCode, nullptr);
  EXPECT_EQ(code, allCode);
}

TEST_F(Callbacks, KeyAloneStopsDecodingAtItsLimit) {
  tlx_options_set_measures(options_.get(), TLX_MEASURE_KEY);
  tlx_options_set_key_max_seconds(options_.get(), 2);
  const api_test::Result limited = api_test::analyzeFile(path_, options_.get());
  // The limit is exact to the frame: 2 × 44100 = 88200, out of the 220500 in the file.
  EXPECT_EQ(tlx_result_frames(limited.get()), 2u * kRate);

  // With loudness too, the whole file is read and the key still limited:
  // the same key as from a file of the first two seconds.
  tlx_options_set_measures(options_.get(), TLX_MEASURE_ALL);
  const api_test::Result whole = api_test::analyzeFile(path_, options_.get());
  EXPECT_EQ(tlx_result_frames(whole.get()), 5u * kRate);
  const std::string opening = dir_.file("opening.flac");
  // The opening is cut from the decoded FLAC rather than from fresh music, so it starts from the
  // samples that the limited analysis reads.
  std::vector<float> samples = api_test::readWithSndfile(path_);
  // Counted in floats: 2 seconds × 44100 frames × 2 channels = 176400.
  samples.resize(2u * kRate * 2);
  test_support::writeSoundFile(opening, samples, 2, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const api_test::Result openingOnly = api_test::analyzeFile(opening);
  int a = -1;
  int b = -2;
  // The codes and the confidences start out different on the two sides, so the comparisons fail if
  // neither call writes anything.
  double confidenceA = 0.0;
  double confidenceB = 1.0;
  tlx_result_key(whole.get(), &a, &confidenceA);
  tlx_result_key(openingOnly.get(), &b, &confidenceB);
  EXPECT_EQ(a, b);
  EXPECT_EQ(confidenceA, confidenceB);
}

TEST_F(Callbacks, CancelStopsWithoutAResult) {
  int asked = 0;
  // The callback is a plain function pointer, so the lambda can capture nothing and reaches the
  // counter through `data`. It answers 0 to the first three calls and 1 to the fourth.
  tlx_options_set_cancel(
      options_.get(),
      [](void* data) {
        int& count = *static_cast<int*>(data);
        return ++count > 3 ? 1 : 0;
      },
      &asked);
  tlx_result* result = nullptr;
  EXPECT_EQ(tlx_analyze_file(path_.c_str(), options_.get(), &result), TLX_CANCELLED);
  EXPECT_EQ(result, nullptr);
  // Exactly four: once told to stop, the analysis does not ask again.
  EXPECT_EQ(asked, 4);

  const std::vector<float> samples = api_test::readWithSndfile(path_);
  // Without this reset the first call would count to 5 and cancel at once, and the samples would
  // never be analysed past the first question.
  asked = 0;
  EXPECT_EQ(tlx_analyze_f32(samples.data(), samples.size() / 2, 2, kRate, options_.get(), &result),
            TLX_CANCELLED);
  EXPECT_EQ(result, nullptr);
}

TEST_F(Callbacks, ProgressRisesToTheFrameCount) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  tlx_options_set_progress(
      options_.get(),
      [](void* data, std::uint64_t done, std::uint64_t expected) {
        // decltype does not evaluate `calls`, so the lambda still captures nothing and converts to
        // a function pointer. The vector has to live until the analysis returns.
        static_cast<decltype(calls)*>(data)->emplace_back(done, expected);
      },
      &calls);
  const api_test::Result result = api_test::analyzeFile(path_, options_.get());
  ASSERT_GE(calls.size(), 5u);  // about once a second, and at the end
  // Neighbours are compared, and equal values pass, so a final call may repeat the count before
  // it.
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].first, calls[i - 1].first);
  }
  EXPECT_EQ(calls.back().first, tlx_result_frames(result.get()));
  EXPECT_EQ(calls.back().second, 5u * kRate);
}

TEST(Silence, HasPeaksOfZeroAndNoLoudness) {
  // One second of stereo, longer than a 400 ms momentary window, so the missing momentary loudness
  // below comes from the silence and not from too short an input.
  const std::vector<float> silence(2 * 44100, 0.0f);
  tlx_result* raw = nullptr;
  ASSERT_EQ(tlx_analyze_f32(silence.data(), 44100, 2, 44100, nullptr, &raw), TLX_OK);
  const api_test::Result result(raw);
  EXPECT_EQ(valueOf(result.get(), tlx_result_sample_peak), 0.0);
  EXPECT_EQ(valueOf(result.get(), tlx_result_true_peak), 0.0);
  EXPECT_TRUE(std::isnan(valueOf(result.get(), tlx_result_integrated_loudness)));
  EXPECT_TRUE(std::isnan(valueOf(result.get(), tlx_result_max_momentary_loudness)));
  EXPECT_EQ(valueOf(result.get(), tlx_result_loudness_range), 0.0);
  int code = -1;
  double confidence = -1.0;
  // Silence still yields a key answer: the call returns 1, with code 24, just past the 0 to 23
  // that name keys, and a confidence of zero. A return of 1 alone therefore does not mean that a
  // key was found.
  ASSERT_EQ(tlx_result_key(result.get(), &code, &confidence), 1);
  EXPECT_EQ(code, 24);
  EXPECT_EQ(confidence, 0.0);
}

}  // namespace
