// decodeAudio against the decoders' own read loops into a plain buffer, on
// the same three-minute stereo files, in one run. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <sndfile.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "cpu_time_reporter.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

// Writes one synthetic signal as WAV and MP3 into a temporary directory, then times decodeAudio
// and a plain libsndfile or mpg123 loop on them. main calls fixtures() before the benchmarks
// start, so the encoding stays out of the timings. The reporter stores CPU times under the
// benchmark function names, and printRatio looks the pairs up by those strings, so renaming a
// function means changing main too.
struct Fixtures {
  test_support::TempDir dir;
  std::string wav = dir.file("three-minutes.wav");
  std::string mp3 = dir.file("three-minutes.mp3");
  Fixtures() {
    // Music-like enough for the encoder: a few partials with a slow wobble.
    const int rate = 44100;
    const auto left = test_support::sine(220.0, 0.3, 180.0, rate);
    const auto right = test_support::sine(331.0, 0.3, 180.0, rate);
    std::vector<float> stereo(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
      // Stepping through the other channel three samples at a time triples its pitch, so 331 Hz
      // adds a partial at 993 Hz; the modulo wraps the index back into range.
      stereo[2 * i] = left[i] + 0.1f * right[(i * 3) % right.size()];
      stereo[2 * i + 1] = right[i] + 0.1f * left[(i * 5) % left.size()];
    }
    test_support::writeSoundFile(wav, stereo, 2, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    test_support::writeMp3(mp3, stereo, 2, rate, 128);
  }
};

Fixtures& fixtures() {
  static Fixtures instance;
  return instance;
}

void decodeRepeatedly(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    uint32_t frames = 0;
    float* samples = decodeAudio(path.c_str(), nullptr, nullptr, &frames);
    benchmark::DoNotOptimize(samples);
    // Freed inside the loop, so the release is timed here as it is for the reference loops'
    // vectors.
    freeAudio(samples);
  }
}

void DecodeAudioWav(benchmark::State& state) { decodeRepeatedly(state, fixtures().wav); }

void ReferenceSndfileReadLoop(benchmark::State& state) {
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* file = sf_open(fixtures().wav.c_str(), SFM_READ, &info);
    // info.frames counts samples per channel, so the buffer needs frames times channels floats,
    // while sf_readf_float below takes its count in frames.
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    benchmark::DoNotOptimize(samples.data());
  }
}

void DecodeAudioMp3(benchmark::State& state) { decodeRepeatedly(state, fixtures().mp3); }

void ReferenceMpg123ReadLoop(benchmark::State& state) {
  for (auto _ : state) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open(handle, fixtures().mp3.c_str());
    std::vector<unsigned char> chunk(1 << 16);
    std::vector<short> all;
    std::size_t done = 0;
    for (;;) {
      const int result = mpg123_read(handle, chunk.data(), chunk.size(), &done);
      const auto* shorts = reinterpret_cast<const short*>(chunk.data());
      // done is in bytes and the samples are 16-bit, so a full chunk of 65536 bytes adds 32768
      // shorts. Appending before the result is checked keeps data that arrives with the last call.
      all.insert(all.end(), shorts, shorts + done / 2);
      // MPG123_NEW_FORMAT only announces the output format, so reading goes on; the end of the
      // stream or an error leaves the loop.
      if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
        break;
      }
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    benchmark::DoNotOptimize(all.data());
  }
}

BENCHMARK(DecodeAudioWav)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceSndfileReadLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAudioMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceMpg123ReadLoop)->Unit(benchmark::kMillisecond);

void printRatio(const CpuTimeReporter& reporter, const std::string& ours,
                const std::string& reference) {
  const auto a = reporter.cpuTime(ours), b = reporter.cpuTime(reference);
  // A benchmark left out by a command-line filter has no time, and its ratio is then not printed.
  if (a && b) {
    std::printf("%s / %s: %.2fx (target: at most 1.20x)\n", ours.c_str(), reference.c_str(),
                *a / *b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixtures();
  CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatio(reporter, "DecodeAudioWav", "ReferenceSndfileReadLoop");
  printRatio(reporter, "DecodeAudioMp3", "ReferenceMpg123ReadLoop");
  benchmark::Shutdown();
  return 0;
}
