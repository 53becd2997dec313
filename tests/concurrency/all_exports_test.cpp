// All six exports from eight threads at once, over files of different
// sample rates (so the key finder builds its shared filters concurrently)
// with valid and broken files mixed: every call must give what it gives
// alone.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "audio_fixtures.h"
#include "chord_synth.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

using test_support::TempDir;

constexpr int kThreads = 8;
constexpr int kRounds = 2;

std::atomic<int> messagesSeen{0};
void countMessage(const char*) { ++messagesSeen; }

// What the read-only exports say about one file.
using Answers = std::tuple<bool, uint32_t, uint32_t, uint32_t, double, int, float>;

Answers analyse(const std::string& path) {
  uint32_t channels = 0, rate = 0, frames = 0;
  float* samples = decodeAudio(path.c_str(), &channels, &rate, &frames);
  double checksum = 0;
  for (std::size_t i = 0; samples != nullptr && i < std::size_t{frames} * channels; i += 7) {
    checksum += samples[i];
  }
  const bool decoded = samples != nullptr;
  freeAudio(samples);
  return {decoded,
          channels,
          rate,
          frames,
          checksum,
          detectKey(path.c_str(), 0),
          intgLoudness(path.c_str())};
}

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
  }
  return bytes;
}

class AllExports : public testing::Test {
 protected:
  void SetUp() override {
    const key_signals::MusicalKey key{7, false};
    int n = 0;
    for (const int rate : {8000, 22050, 44100, 48000, 96000}) {
      const auto chords = key_signals::toFloat(key_signals::chordProgression(key, 1.5, rate));
      const std::string path = dir.file("rate" + std::to_string(n++) + ".wav");
      test_support::writeSoundFile(path, chords, 1, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
      paths.push_back(path);
    }
    const auto chords = key_signals::toFloat(key_signals::chordProgression(key, 1.5, 32000));
    test_support::writeMp3(dir.file("song.mp3"), chords, 1, 32000);
    mp3 = test_support::readFileBytes(dir.file("song.mp3"));
    paths.push_back(dir.file("song.mp3"));

    // Broken: cut, noise, MPEG inside a WAV, a rate of 0, an unknown codec,
    // nothing at all.
    std::string cut = test_support::readFileBytes(paths[1]);
    cut.resize(cut.size() / 2);
    std::string zeroRate = test_support::readFileBytes(paths[0]);
    zeroRate.replace(24, 4, std::string(4, '\0'));
    // A sound layout the decoder itself turns down.
    std::string unknownCodec = test_support::readFileBytes(paths[2]);
    unknownCodec.replace(20, 2, "\x77\x77");
    const std::pair<const char*, std::string> broken[] = {
        {"cut.wav", cut},
        {"noise.wav", noise(3000, 1)},
        {"noise.mp3", noise(3000, 2)},
        {"mpeg.wav", test_support::mpegInWavBytes(mp3, 0x55)},
        {"zero-rate.wav", zeroRate},
        {"unknown-codec.wav", unknownCodec}};
    for (const auto& [name, bytes] : broken) {
      test_support::writeFileBytes(dir.file(name), bytes);
      paths.push_back(dir.file(name));
    }
    paths.push_back(dir.file("missing.wav"));
  }

  TempDir dir;
  std::vector<std::string> paths;
  std::string mp3;
};

TEST_F(AllExports, FromEightThreadsGiveTheAnswersOfSingleCalls) {
  std::vector<Answers> alone;
  for (const auto& path : paths) {
    alone.push_back(analyse(path));
  }
  // Each thread re-encodes a copy of its own, and fails on a broken one.
  for (int t = 0; t < kThreads; ++t) {
    test_support::writeFileBytes(dir.file("own" + std::to_string(t) + ".mp3"), mp3);
  }

  setLogCallback(countMessage);
  std::atomic<int> mismatches{0};
  std::atomic<int> encodeFailures{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          for (std::size_t i = 0; i < paths.size(); ++i) {
            // Every thread walks the files in another order.
            const std::size_t at = (i + static_cast<std::size_t>(t) * 3) % paths.size();
            if (analyse(paths[at]) != alone[at]) {
              ++mismatches;
            }
          }
          if (encodeAudio(dir.file("own" + std::to_string(t) + ".mp3").c_str()) != 0 ||
              encodeAudio(dir.file("noise.mp3").c_str()) != 1) {
            ++encodeFailures;
          }
        }
      });
    }
  }
  setLogCallback(nullptr);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(encodeFailures.load(), 0);
  EXPECT_GT(messagesSeen.load(), 0);
}

}  // namespace
