// The meter against libebur128 (integrated mode) on the same 10 minutes of
// 44.1 kHz programme, mono, stereo and 5.1, in one process. After the usual
// table it prints how many times libebur128's time the meter takes.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cpu_time_reporter.h"
#include "loudness/loudness_meter.h"
#include "test_signals.h"

namespace {

// Feeds the same samples to LoudnessMeter and libebur128 in blocks of kBlockFrames, for one, two
// and six channels. programme() generates a buffer per channel count on first request, before the
// timed loop, and both benchmarks then share it. The reporter files the results as name/channels,
// the form main uses to pair them.
constexpr int kRate = 44100;
constexpr double kSeconds = 600.0;
constexpr std::uint32_t kBlockFrames = 2048;

const std::vector<float>& programme(int channels) {
  // Map nodes do not move, so returned references stay valid as further channel counts are added.
  // The buffers live until exit; six channels take about 606 MiB.
  static std::map<int, std::vector<float>> buffers;
  auto found = buffers.find(channels);
  if (found == buffers.end()) {
    found = buffers.emplace(channels, loudness_test::variedProgramme(kRate, channels, kSeconds, 9))
                .first;
  }
  return found->second;
}

void Tonalyx(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float>& samples = programme(static_cast<int>(channels));
  const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
  for (auto _ : state) {
    // A fresh meter per iteration, so no earlier pass counts in the result; libebur128's state is
    // also set up inside its loop.
    tonalyx::LoudnessMeter meter;
    meter.prepare(kRate, static_cast<std::int32_t>(channels),
                  tonalyx::LoudnessMeter::Mode::quantisedFromStart);
    for (std::uint32_t offset = 0; offset < frames; offset += kBlockFrames) {
      // Offsets count frames, so they are multiplied by the channels: frame 2048 of six channels
      // is sample 12288. The last block is shorter: 26,460,000 frames leave 1888 after 12919 full
      // blocks.
      meter.addInterleaved(samples.data() + std::size_t{offset} * channels, channels,
                           std::min(kBlockFrames, frames - offset));
    }
    benchmark::DoNotOptimize(meter.integratedLoudness());
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

struct Ebur128Deleter {
  // ebur128_destroy takes the address of the pointer and clears it; here that is the parameter's
  // own copy.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

void Ebur128(benchmark::State& state) {
  const auto channels = static_cast<unsigned>(state.range(0));
  const std::vector<float>& samples = programme(static_cast<int>(channels));
  const std::size_t frames = samples.size() / channels;
  for (auto _ : state) {
    std::unique_ptr<ebur128_state, Ebur128Deleter> meter(
        ebur128_init(channels, kRate, EBUR128_MODE_I));
    for (std::size_t offset = 0; offset < frames; offset += kBlockFrames) {
      ebur128_add_frames_float(meter.get(), samples.data() + offset * channels,
                               std::min<std::size_t>(kBlockFrames, frames - offset));
    }
    double loudness = 0.0;
    ebur128_loudness_global(meter.get(), &loudness);
    benchmark::DoNotOptimize(loudness);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}

// MinTime is not part of the name the reporter stores, so the key stays "Tonalyx/1". The arguments
// must match the list in main.
BENCHMARK(Tonalyx)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Ebur128)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* channels : {"1", "2", "6"}) {
    const auto ours = reporter.cpuTime(std::string("Tonalyx/") + channels);
    const auto theirs = reporter.cpuTime(std::string("Ebur128/") + channels);
    // Both times are needed; a filtered run leaves one empty. They are in milliseconds because the
    // benchmarks are registered with that unit.
    if (ours && theirs) {
      std::printf("%s channel(s): meter %.1f ms CPU, libebur128 %.1f ms CPU, speed-up %.2fx\n",
                  channels, *ours, *theirs, *theirs / *ours);
    }
  }
  benchmark::Shutdown();
  return 0;
}
