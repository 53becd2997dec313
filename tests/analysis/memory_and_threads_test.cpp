// Samples in memory give what the same samples give from a file, and many
// analyses at once give what each gives alone.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "temp_dir.h"

namespace {

// The fixtures are written and the in-memory calls made with this same rate and channel count; if
// the two sides differed, the comparisons below would fail for that reason alone.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

TEST(SamplesInMemory, FloatsEqualAFloatWavOfThem) {
  test_support::TempDir dir;
  const std::vector<float> samples = api_test::musicInCMajor(kRate, kChannels, 4.0);
  const std::string path = dir.file("music.wav");
  // A float WAV stores the samples without rounding them, so the file and the buffer hold equal
  // values.
  test_support::writeSoundFile(path, samples, kChannels, kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const api_test::Result fromFile = api_test::analyzeFile(path);

  tlx_result* raw = nullptr;
  // size() counts interleaved values, so it is divided by the channels to get frames: 352800
  // values in stereo are 176400 frames.
  ASSERT_EQ(
      tlx_analyze_f32(samples.data(), samples.size() / kChannels, kChannels, kRate, nullptr, &raw),
      TLX_OK);
  const api_test::Result fromMemory(raw);
  api_test::expectSameFields(fromFile.get(), fromMemory.get());
  EXPECT_STREQ(tlx_result_codec(fromMemory.get()), "");

  // Doubles holding the same values measure the same.
  const std::vector<double> wide(samples.begin(), samples.end());
  ASSERT_EQ(tlx_analyze_f64(wide.data(), wide.size() / kChannels, kChannels, kRate, nullptr, &raw),
            TLX_OK);
  const api_test::Result fromDoubles(raw);
  api_test::expectSameFields(fromFile.get(), fromDoubles.get());
}

TEST(SamplesInMemory, Int16EqualA16BitWavOfThem) {
  test_support::TempDir dir;
  const std::vector<float> music = api_test::musicInCMajor(kRate, kChannels, 4.0);
  std::vector<std::int16_t> samples;
  std::vector<float> scaled;
  for (const float value : music) {
    // The cast drops the fraction, so 0.5 becomes 16383. Scaling by 32767 keeps 1.0 inside the
    // 16-bit range, which ends at 32767.
    samples.push_back(static_cast<std::int16_t>(value * 32767.0f));
    // Dividing by a power of two is exact for a 16-bit integer in a float, so scaled carries the
    // same steps as samples.
    scaled.push_back(static_cast<float>(samples.back()) / 32768.0f);
  }
  const std::string path = dir.file("music.wav");
  test_support::writeSoundFile(path, scaled, kChannels, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const api_test::Result fromFile = api_test::analyzeFile(path);
  tlx_result* raw = nullptr;
  ASSERT_EQ(
      tlx_analyze_s16(samples.data(), samples.size() / kChannels, kChannels, kRate, nullptr, &raw),
      TLX_OK);
  const api_test::Result fromMemory(raw);
  api_test::expectSameFields(fromFile.get(), fromMemory.get());
}

TEST(ManyThreads, GiveTheSameResultsAsOneAtATime) {
  test_support::TempDir dir;
  std::vector<std::string> paths;
  // formats and names are read with the same index, so an entry added to one needs its partner in
  // the other, and the loop's bound of 3 raised.
  const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                         SF_FORMAT_OGG | SF_FORMAT_VORBIS};
  const char* names[] = {"a.wav", "b.flac", "c.ogg"};
  for (int i = 0; i < 3; ++i) {
    paths.push_back(dir.file(names[i]));
    test_support::writeSoundFile(paths.back(), api_test::musicInCMajor(kRate, kChannels, 2.0 + i),
                                 kChannels, kRate, formats[i]);
  }
  const std::string mp3 = dir.file("d.mp3");
  test_support::writeMp3(mp3, api_test::musicInCMajor(kRate, kChannels, 2.0), kChannels, kRate);
  paths.push_back(mp3);

  // The reference results, made before any thread starts and in the order of paths, so one index
  // serves both.
  std::vector<api_test::Result> alone;
  for (const std::string& path : paths) {
    alone.push_back(api_test::analyzeFile(path));
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  // One list per thread, all created before the threads start. Each thread appends only to its
  // own, so no lock is needed.
  std::vector<std::vector<api_test::Result>> together(kThreads);
  std::vector<std::thread> threads;
  // Holds the threads back until all eight exist; otherwise the first could be done before the
  // last is created.
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
        std::this_thread::yield();
      }
      for (int round = 0; round < kRounds; ++round) {
        // Thread 3 takes files 3, 0 and 1 in its three rounds. With eight threads and four files,
        // two threads begin on each file.
        const std::string& path = paths[static_cast<std::size_t>(t + round) % paths.size()];
        tlx_result* result = nullptr;
        // A failed analysis adds nothing to the list, which the size check after the join then
        // catches.
        if (tlx_analyze_file(path.c_str(), nullptr, &result) == TLX_OK) {
          together[static_cast<std::size_t>(t)].emplace_back(result);
        }
      }
    });
  }
  go = true;
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    // Has to hold before the lists are indexed by round: a missing result would also shift the
    // later ones onto the wrong file.
    ASSERT_EQ(together[static_cast<std::size_t>(t)].size(), static_cast<std::size_t>(kRounds));
    for (int round = 0; round < kRounds; ++round) {
      const auto which = static_cast<std::size_t>(t + round) % paths.size();
      SCOPED_TRACE(paths[which]);
      api_test::expectSameFields(
          alone[which].get(),
          together[static_cast<std::size_t>(t)][static_cast<std::size_t>(round)].get());
    }
  }
}

}  // namespace
