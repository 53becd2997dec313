// Album gating: the tracks' blocks gated together, against libebur128 on
// the same tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "ebur128_reference.h"

namespace {

constexpr int kRate = 48000;

// Checks with EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value. The
// API counts frames, so the interleaved size is divided by the channels.
api_test::Result analyze(const std::vector<float>& samples, int channels) {
  tlx_result* result = nullptr;
  EXPECT_EQ(tlx_analyze_f32(samples.data(), samples.size() / static_cast<std::size_t>(channels),
                            static_cast<std::uint32_t>(channels), kRate, nullptr, &result),
            TLX_OK);
  return api_test::Result(result);
}

// Feeds the same tracks to two albums, one from whole results and one from their gating blocks and
// true peaks, and wants both to agree exactly. Each steady tone would pass a relative gate of its
// own; the third, at 0.01 against 0.5, is 34 dB under the first and drops out only when the blocks
// are gated together.
TEST(Album, GatesAllTracksBlocksTogether) {
  // A loud track, a quiet one and one below the relative gate of the others.
  const std::vector<std::vector<float>> tracks = {
      test_support::sine(1000, 0.5, 3.0, kRate, 2),
      test_support::sine(440, 0.1, 5.0, kRate, 2),
      test_support::sine(220, 0.01, 2.5, kRate, 2),
  };
  const api_test::Album album(tlx_album_new());
  const api_test::Album fromBlocks(tlx_album_new());
  ASSERT_TRUE(album && fromBlocks);
  double largestPeak = 0.0;
  for (const auto& track : tracks) {
    const api_test::Result result = analyze(track, 2);
    ASSERT_EQ(tlx_album_add(album.get(), result.get()), TLX_OK);
    const double* blocks = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(tlx_result_gating_blocks(result.get(), &blocks, &count), 1);
    const double peak = api_test::valueOf(result.get(), tlx_result_true_peak);
    ASSERT_EQ(tlx_album_add_blocks(fromBlocks.get(), blocks, count, peak), TLX_OK);
    largestPeak = std::max(largestPeak, peak);
  }
  EXPECT_EQ(tlx_album_track_count(album.get()), 3u);
  double lufs = 0.0;
  ASSERT_EQ(tlx_album_integrated_loudness(album.get(), &lufs), 1);
  EXPECT_NEAR(lufs, measure_test::albumLoudnessWithEbur128(tracks, kRate, 2), 0.02);
  // The album peak is the largest track peak, not a mean, so it must match exactly.
  EXPECT_EQ(tlx_album_peak(album.get()), largestPeak);
  double again = 0.0;
  ASSERT_EQ(tlx_album_integrated_loudness(fromBlocks.get(), &again), 1);
  EXPECT_EQ(again, lufs);
  EXPECT_EQ(tlx_album_peak(fromBlocks.get()), largestPeak);
}

TEST(Album, RefusesTracksWithoutLoudnessAndStaysEmpty) {
  const api_test::Album album(tlx_album_new());
  const api_test::Options keyOnly(tlx_options_new());
  // Only the key is measured, so the result has no loudness for the album to take.
  tlx_options_set_measures(keyOnly.get(), TLX_MEASURE_KEY);
  const std::vector<float> tone = test_support::sine(440, 0.5, 1.0, kRate);
  tlx_result* raw = nullptr;
  ASSERT_EQ(tlx_analyze_f32(tone.data(), tone.size(), 1, kRate, keyOnly.get(), &raw), TLX_OK);
  const api_test::Result result(raw);
  EXPECT_EQ(tlx_album_add(album.get(), result.get()), TLX_INVALID_ARGUMENT);
  EXPECT_EQ(tlx_album_add(album.get(), nullptr), TLX_INVALID_ARGUMENT);
  EXPECT_EQ(tlx_album_add_blocks(album.get(), nullptr, 3, 0.5), TLX_INVALID_ARGUMENT);
  EXPECT_EQ(tlx_album_add_blocks(album.get(), nullptr, 0, NAN), TLX_INVALID_ARGUMENT);
  // A preset value shows that a query without a result leaves the output alone.
  double lufs = 7.0;
  EXPECT_EQ(tlx_album_integrated_loudness(album.get(), &lufs), 0);
  EXPECT_EQ(lufs, 7.0);
  EXPECT_EQ(tlx_album_track_count(album.get()), 0u);
}

// Eight threads add one shared result 50 times each, so 400 tracks must be counted. Loudness alone
// would not reveal a lost addition, since the mean over identical tracks equals that of one; the
// 1e-9 leaves room for rounding.
TEST(Album, TracksAddedFromManyThreadsAllCount) {
  const api_test::Album album(tlx_album_new());
  const api_test::Result track = analyze(test_support::sine(1000, 0.5, 1.0, kRate), 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(tlx_album_add(album.get(), track.get()), TLX_OK);
      }
    });
  }
  // The threads hold the album and the track by reference, so they must end before the totals are
  // read.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(tlx_album_track_count(album.get()), 400u);
  double album_lufs = 0.0;
  double track_lufs = 0.0;
  ASSERT_EQ(tlx_album_integrated_loudness(album.get(), &album_lufs), 1);
  ASSERT_EQ(tlx_result_integrated_loudness(track.get(), &track_lufs), 1);
  EXPECT_NEAR(album_lufs, track_lufs, 1e-9);
}

}  // namespace
