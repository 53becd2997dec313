// The key finder's analysis alone on one minute of mono 44.1 kHz music-like
// audio (target: 25 ms or less), its two main stages on the same audio, the
// whole stream as the analysis engine feeds it (stereo float frames in blocks
// of the engine's size, mix-down included), and
// detectKey end to end on three-minute stereo WAV and MP3 files next to
// decodeAudio of the same files, so the analysis share can be read off.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "chord_synth.h"
#include "key/audio_data.h"
#include "key/chroma_kernel.h"
#include "key/chroma_stream.h"
#include "key/decimating_stream.h"
#include "key/key_finder.h"
#include "key/key_stream.h"
#include "key/low_pass_filter.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

namespace kf = tonalyx::keyfinder;

// Times the key analysis at three depths: the whole finder on audio in memory, its two stages
// apart, and detectKey on files. oneMinute() is the common source: oneMinuteAudio() wraps it for
// the finder, and decimatedOneMinute() turns it into the input of the chroma stage. The shared
// inputs are function-local statics, built on first use and kept until exit.
constexpr unsigned kRate = 44100;

const std::vector<double>& oneMinute() {
  static const std::vector<double> kMusic = key_signals::chordProgression({9, true}, 60.0, kRate);
  return kMusic;
}

const kf::AudioData& oneMinuteAudio() {
  static const kf::AudioData kAudio = [] {
    kf::AudioData data;
    data.setChannels(1);
    data.setFrameRate(kRate);
    // The sample count is set before the loop writes by index. With one channel, sample index and
    // frame index are the same.
    data.addToSampleCount(static_cast<unsigned>(oneMinute().size()));
    for (unsigned i = 0; i < oneMinute().size(); ++i) {
      data.setSample(i, oneMinute()[i]);
    }
    return data;
  }();
  return kAudio;
}

struct Files {
  test_support::TempDir dir;
  std::string wav = dir.file("three-minutes.wav");
  std::string mp3 = dir.file("three-minutes.mp3");
  Files() {
    const auto left = key_signals::chordProgression({0, false}, 180.0, kRate);
    const auto right = key_signals::chordProgression({9, true}, 180.0, kRate);
    const auto stereo = key_signals::toStereo(left, right);
    test_support::writeSoundFile(wav, stereo, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    test_support::writeMp3(mp3, stereo, 2, kRate, 192);
  }
};

const Files& files() {
  static const Files kInstance;
  return kInstance;
}

void KeyOfAudioOneMinute(benchmark::State& state) {
  // Fetching the audio and building the finder before the loop leaves only keyOfAudio in the
  // timing.
  const kf::AudioData& audio = oneMinuteAudio();
  const kf::KeyFinder finder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(finder.keyOfAudio(audio));
  }
}

// The stream's two stages on one minute, each on its own.
std::vector<double> decimatedOneMinute() {
  // The filter and the stream are built on every call, so FilterAndDecimateOneMinute times their
  // construction as well.
  const kf::LowPassFilter filter(kRate);
  kf::DecimatingStream stream(filter, kf::decimationFactor(kRate));
  std::vector<double> decimated;
  stream.add(oneMinute(), decimated);
  // finish comes after the last add and gets the same vector, so the stream's closing output joins
  // the rest.
  stream.finish(decimated);
  return decimated;
}

void FilterAndDecimateOneMinute(benchmark::State& state) {
  for (auto _ : state) {
    // The temporary vector lives until the end of the full expression, so the pointer is still
    // valid inside DoNotOptimize.
    benchmark::DoNotOptimize(decimatedOneMinute().data());
  }
}

void AverageChromaOneMinute(benchmark::State& state) {
  const std::vector<double> decimated = decimatedOneMinute();
  // The kernel has to match the rate of the decimated audio, not kRate: a factor of 10, for
  // example, would give 4410.
  const kf::ChromaKernel kernel(kRate / kf::decimationFactor(kRate));
  for (auto _ : state) {
    // A new stream for each pass, since finish ends the previous one; the kernel is shared between
    // passes.
    kf::ChromaStream stream(kernel);
    stream.add(decimated);
    benchmark::DoNotOptimize(stream.finish());
  }
}

// One minute of stereo float frames in the analysis engine's block size.
void KeyStreamStereoBlocksOneMinute(benchmark::State& state) {
  constexpr std::size_t kBlockFrames = 2048;
  const auto right = key_signals::chordProgression({0, false}, 60.0, kRate);
  const std::vector<float> frames = key_signals::toStereo(oneMinute(), right);
  const std::size_t frameCount = frames.size() / 2;
  for (auto _ : state) {
    kf::KeyStream stream(kRate);
    for (std::size_t first = 0; first < frameCount; first += kBlockFrames) {
      stream.addInterleaved(frames.data() + 2 * first, 2,
                            std::min(kBlockFrames, frameCount - first));
    }
    benchmark::DoNotOptimize(stream.finish());
  }
}

void DetectKeyFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(detectKey(path.c_str(), 0));
  }
}

void DecodeAudioFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    float* samples = decodeAudio(path.c_str(), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(samples);
    freeAudio(samples);
  }
}

}  // namespace

BENCHMARK(KeyOfAudioOneMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterAndDecimateOneMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(AverageChromaOneMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyStreamStereoBlocksOneMinute)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DetectKeyFile, Wav3MinStereo, files().wav)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAudioFile, Wav3MinStereo, files().wav)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DetectKeyFile, Mp3_3MinStereo, files().mp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeAudioFile, Mp3_3MinStereo, files().mp3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
