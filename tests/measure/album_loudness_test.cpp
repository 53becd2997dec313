/*
 * Checks that album loudness comes from gating the blocks of all tracks as one pool, within 0.05
 * of libebur128's value for the same samples. Each track runs through a LoudnessMeter, whose
 * gating block powers go to AlbumLoudness with a peak chosen by the test. Those peaks are
 * unrelated to the signals, and only the last test compares them.
 */
#include "measure/album_loudness.h"

#include <gtest/gtest.h>

#include <vector>

#include "ebur128_reference.h"
#include "loudness/loudness_meter.h"
#include "test_signals.h"

namespace {

// Expects interleaved stereo, since the width of 2 is fixed. Each call has its own meter, so no
// block spans two tracks.
std::vector<double> gatingBlocks(const std::vector<float>& samples, int sampleRate) {
  tonalyx::LoudnessMeter statistics;
  statistics.prepare(sampleRate, 2, tonalyx::LoudnessMeter::Mode::standards);
  statistics.addInterleaved(samples.data(), 2, static_cast<std::uint32_t>(samples.size() / 2));
  return statistics.gatingBlockPowers();
}

TEST(AlbumLoudness, GatesAllTracksTogetherAsTheReferenceMeterDoes) {
  // A loud track, a quiet one and a long one in between: the album value is
  // not the mean of the track values.
  std::vector<std::vector<float>> tracks{
      loudness_test::scaled(loudness_test::variedProgramme(44100, 2, 12.0, 1), {2.0, 2.0}),
      loudness_test::scaled(loudness_test::variedProgramme(44100, 2, 8.0, 2), {0.1, 0.1}),
      loudness_test::variedProgramme(44100, 2, 30.0, 3)};
  tonalyx::AlbumLoudness album;
  for (const auto& track : tracks) {
    album.addTrack(gatingBlocks(track, 44100), 0.5);
  }
  ASSERT_TRUE(album.integratedLoudness());
  EXPECT_NEAR(*album.integratedLoudness(), measure_test::albumLoudnessWithEbur128(tracks, 44100, 2),
              0.05);
  EXPECT_EQ(album.trackCount(), 3u);
}

TEST(AlbumLoudness, OneTrackAlbumIsTheTracksGatedLoudness) {
  const auto track = loudness_test::variedProgramme(48000, 2, 20.0, 9);
  tonalyx::AlbumLoudness album;
  album.addTrack(gatingBlocks(track, 48000), 0.25);
  ASSERT_TRUE(album.integratedLoudness());
  EXPECT_NEAR(*album.integratedLoudness(),
              measure_test::measureWithEbur128(track, 48000, 2).integrated, 0.05);
}

TEST(AlbumLoudness, PeakIsTheLargestTrackPeakAndSilenceMeasuresNothing) {
  tonalyx::AlbumLoudness album;
  EXPECT_FALSE(album.integratedLoudness());
  // Zero powers pass no gate, so even fifty blocks give no loudness. The peaks still count.
  const std::vector<double> silentBlocks(50, 0.0);
  album.addTrack(silentBlocks, 0.3);
  album.addTrack(silentBlocks, 0.9);
  album.addTrack({}, 0.1);
  EXPECT_FALSE(album.integratedLoudness());
  EXPECT_EQ(album.peak(), 0.9);
}

}  // namespace
