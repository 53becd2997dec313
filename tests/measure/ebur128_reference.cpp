/*
 * Runs interleaved float samples through libebur128 to obtain the values that the tests compare
 * against. Both entry points go through feed(), which hands over the stream in steps of 100 ms
 * and, if given a result struct, reads the windowed loudness after each full step. The
 * single-stream path then queries the returned state for peaks, range and integrated loudness. The
 * album path passes null and keeps one state per track for joint gating.
 */
#include "ebur128_reference.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace measure_test {
namespace {

struct StateDeleter {
  // ebur128_destroy nulls the pointer it is given the address of; here that is only the local
  // parameter.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

constexpr int kAllModes = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                          EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;

// Tech 3342: short-term values above -70 LUFS, then above 20 LU below their
// power mean; the spread between their 10th and 95th percentiles
// (interpolated between ranks).
double rangeOf(std::vector<double> shortTerm) {
  // The negated comparison also drops values equal to the threshold, and NaN.
  const auto gate = [&shortTerm](double threshold) {
    std::erase_if(shortTerm, [threshold](double value) { return !(value > threshold); });
  };
  gate(-70.0);
  if (shortTerm.empty()) {
    return 0.0;
  }
  // Averaged as power, not in decibels: -20 and -30 give 0.0055, about -22.6, so the second gate
  // lies near -42.6.
  double power = 0.0;
  for (const double value : shortTerm) {
    power += std::pow(10.0, value / 10.0);
  }
  gate(10.0 * std::log10(power / static_cast<double>(shortTerm.size())) - 20.0);
  std::sort(shortTerm.begin(), shortTerm.end());
  // Needs a non-empty list, or size() - 1 would wrap. With five values, 0.95 falls at position
  // 3.8, four fifths of the way from index 3 to 4.
  const auto percentile = [&shortTerm](double p) {
    const double position = p * static_cast<double>(shortTerm.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, shortTerm.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return shortTerm[below] + fraction * (shortTerm[above] - shortTerm[below]);
  };
  return shortTerm.empty() ? 0.0 : percentile(0.95) - percentile(0.10);
}

State feed(const std::vector<float>& samples, int sampleRate, int channels,
           ReferenceMeasures* measures) {
  State state{ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                           kAllModes)};
  if (!state) {
    throw std::runtime_error("ebur128_init failed");
  }
  // A tenth of the rate, rounded to nearest: 11025 gives 1103 frames.
  const std::size_t step = static_cast<std::size_t>((sampleRate + 5) / 10);
  std::vector<double> shortTerm;
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t take = std::min(step, frames - done);
    ebur128_add_frames_float(state.get(), samples.data() + done * channels, take);
    done += take;
    // A shorter last step is fed but not read, which keeps the readings evenly spaced.
    if (measures == nullptr || take < step) {
      continue;
    }
    double value = 0.0;
    if (done >= 4 * step && ebur128_loudness_momentary(state.get(), &value) == EBUR128_SUCCESS) {
      measures->maxMomentary = std::max(measures->maxMomentary, value);
    }
    // Thirty steps fill the 3 s window, as four fill the 400 ms one above.
    if (done >= 30 * step && ebur128_loudness_shortterm(state.get(), &value) == EBUR128_SUCCESS) {
      measures->maxShortTerm = std::max(measures->maxShortTerm, value);
      shortTerm.push_back(value);
    }
  }
  if (measures != nullptr) {
    measures->loudnessRangeAt10Hz = rangeOf(std::move(shortTerm));
  }
  return state;
}

}  // namespace

ReferenceMeasures measureWithEbur128(const std::vector<float>& samples, int sampleRate,
                                     int channels) {
  ReferenceMeasures measures;
  const State state = feed(samples, sampleRate, channels, &measures);
  for (int j = 0; j < channels; ++j) {
    double peak = 0.0;
    ebur128_true_peak(state.get(), static_cast<unsigned>(j), &peak);
    measures.truePeak = std::max(measures.truePeak, peak);
    ebur128_sample_peak(state.get(), static_cast<unsigned>(j), &peak);
    measures.samplePeak = std::max(measures.samplePeak, peak);
  }
  ebur128_loudness_range(state.get(), &measures.loudnessRange);
  ebur128_loudness_global(state.get(), &measures.integrated);
  return measures;
}

double albumLoudnessWithEbur128(const std::vector<std::vector<float>>& tracks, int sampleRate,
                                int channels) {
  std::vector<State> states;
  std::vector<ebur128_state*> pointers;
  for (const auto& track : tracks) {
    states.push_back(feed(track, sampleRate, channels, nullptr));
    // Borrowed pointers: growing `states` moves the owners, not the ebur128 states they point to.
    pointers.push_back(states.back().get());
  }
  double loudness = 0.0;
  ebur128_loudness_global_multiple(pointers.data(), pointers.size(), &loudness);
  return loudness;
}

// For amplitudes such as peaks, hence 20 and not 10: 0.5 gives about -6.02, and 0 gives minus
// infinity.
double decibels(double linear) { return 20.0 * std::log10(linear); }

}  // namespace measure_test
