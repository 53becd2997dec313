// The meter's fused K-weighting pass alone (both stages, squares and sums)
// on a minute of 48 kHz programme, mono, stereo and 5.1, in calls of 2048
// frames as the file-loudness path makes them. Reports time per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "loudness/k_weighting_coefficients.h"
#include "loudness/k_weighting_pass.h"
#include "test_signals.h"

namespace {

// The benchmark takes its filter coefficients from the 48 kHz sets, so this rate can't change
// without them.
constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;
constexpr std::size_t kCallFrames = 2048;

// Keeps one buffer per channel count, because the library may call a benchmark function several
// times while it settles the iteration count. Map references stay valid when later channel counts
// are inserted.
const std::vector<float>& programme(int channels) {
  static std::map<int, std::vector<float>> buffers;
  auto found = buffers.find(channels);
  if (found == buffers.end()) {
    found = buffers.emplace(channels, loudness_test::variedProgramme(kRate, channels, kSeconds, 5))
                .first;
  }
  return found->second;
}

tonalyx::SecondOrderIIRFilter makeStage(const tonalyx::SecondOrderIIRFilter::Coefficients& c) {
  return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

void KWeightingPass(benchmark::State& state) {
  const auto channels = static_cast<std::int32_t>(state.range(0));
  const std::vector<float>& samples = programme(channels);
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  tonalyx::SecondOrderIIRFilter shelf = makeStage(tonalyx::kShelfAt48k);
  tonalyx::SecondOrderIIRFilter highPass = makeStage(tonalyx::kHighPassAt48k);
  shelf.prepare(kRate, channels);
  highPass.prepare(kRate, channels);
  // Filter state and sums carry over from one iteration to the next; the sums serve only to keep
  // the work observable.
  std::vector<double> sums(static_cast<std::size_t>(channels), 0.0);
  for (auto _ : state) {
    // The last call takes what is left: 2,880,000 frames would make 1406 full calls and one of
    // 512.
    for (std::size_t offset = 0; offset < frames; offset += kCallFrames) {
      tonalyx::addKWeightedSquares(shelf, highPass,
                                   samples.data() + offset * static_cast<std::size_t>(channels),
                                   static_cast<std::size_t>(channels),
                                   std::min(kCallFrames, frames - offset), channels, sums.data());
    }
    benchmark::DoNotOptimize(sums.data());
  }
  // The rate flag divides total frames by elapsed seconds and the invert flag turns that into
  // seconds per frame: 28,800,000 frames in 0.288 s give 1e-8, shown as 10n.
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(frames),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(KWeightingPass)->Arg(1)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
