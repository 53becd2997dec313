#include "tempo/tempo_choice.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonalyx::tempo {
namespace {

// Candidate tempi are this far apart (relative) in the first search.
constexpr double kCandidateStep = 0.005;
// And this far in the final refinement, within kRefineReach of the choice.
constexpr double kRefineStep = 0.0005;
constexpr double kRefineReach = 0.02;
// Beats of the comb: how many multiples of a period must line up.
constexpr int kCombTeeth = 4;
// Comb saliences of related tempi this close count as equal.
constexpr double kTieMargin = 0.08;
// Below this comb salience the beat is too weak to compare relatives by:
// the comb's own choice stands.
constexpr double kMinSalienceToMove = 0.15;
// An envelope whose mean square (in squared log-energy rises) stays below
// this moves too little to be sure of any beat: confidence scales down.
constexpr double kFullActivity = 0.5;
// A faster pulse replaces a slower one when its extra beats (those between
// the slower pulse's) correlate at least this well, relative to the slower
// pulse's own beats.
constexpr double kFasterPulseShare = 0.6;

// The normalised autocorrelation (lag 0 is 1), read between lags by linear
// interpolation, or as the largest value near a lag, which forgives a
// slightly drifting or swung beat.
class Periodicity {
 public:
  explicit Periodicity(std::span<const double> autocorrelation)
      : values_(autocorrelation.begin(), autocorrelation.end()) {
    const double energy = values_.front();
    for (double& value : values_) {
      value /= energy;
    }
  }

  double at(double lag) const noexcept {
    const double clamped = std::clamp(lag, 0.0, static_cast<double>(values_.size() - 1));
    const auto below = static_cast<std::size_t>(clamped);
    const std::size_t above = std::min(below + 1, values_.size() - 1);
    const double fraction = clamped - static_cast<double>(below);
    return values_[below] + fraction * (values_[above] - values_[below]);
  }

  // The height of the highest peak within 1 % of a lag (at least one lag
  // away), by a parabola through the highest value and its neighbours, so
  // that a peak between two lags reads as high as one on a lag.
  double peakNear(double lag) const noexcept {
    const double reach = std::max(1.0, 0.01 * lag);
    const auto last = static_cast<double>(values_.size() - 1);
    const auto first = static_cast<std::size_t>(std::clamp(std::ceil(lag - reach), 1.0, last));
    const auto end = static_cast<std::size_t>(std::clamp(std::floor(lag + reach), 1.0, last));
    std::size_t top = first;
    for (std::size_t index = first; index <= end; ++index) {
      if (values_[index] > values_[top]) {
        top = index;
      }
    }
    if (top + 1 >= values_.size()) {
      return values_[top];
    }
    const double before = values_[top - 1];
    const double middle = values_[top];
    const double after = values_[top + 1];
    const double curvature = before - 2.0 * middle + after;
    if (curvature >= 0.0) {
      return middle;  // not a peak: the edge of a slope
    }
    const double offset = std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
    return middle - 0.25 * (before - after) * offset;
  }

  // The mean over lags [from, to].
  double mean(double from, double to) const noexcept {
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(from)));
    const auto last = std::min(values_.size() - 1, static_cast<std::size_t>(to));
    if (last < first) {
      return 0.0;
    }
    double sum = 0.0;
    for (std::size_t lag = first; lag <= last; ++lag) {
      sum += values_[lag];
    }
    return sum / static_cast<double>(last - first + 1);
  }

 private:
  std::vector<double> values_;
};

// How well the beats k * period (k = 1..teeth) repeat the envelope.
double combSalience(const Periodicity& periodicity, double period) {
  double sum = 0.0;
  for (int k = 1; k <= kCombTeeth; ++k) {
    sum += periodicity.peakNear(k * period);
  }
  return sum / kCombTeeth;
}

// The same without tolerance, to place the period exactly.
double sharpSalience(const Periodicity& periodicity, double period) {
  double sum = 0.0;
  for (int k = 1; k <= kCombTeeth; ++k) {
    sum += periodicity.at(k * period);
  }
  return sum;
}

// The mean correlation at the multiples of `period` that are not multiples
// of `period * factor`: the beats a pulse `factor` times faster adds.
double extraBeats(const Periodicity& periodicity, double period, int factor) {
  double sum = 0.0;
  int count = 0;
  for (int k = 1; k <= kCombTeeth * factor && count < kCombTeeth; ++k) {
    if (k % factor != 0) {
      sum += periodicity.peakNear(k * period);
      ++count;
    }
  }
  return sum / count;
}

}  // namespace

std::size_t lagsNeeded(const BpmRange& range, double envelopeRate) {
  return static_cast<std::size_t>(std::ceil(kLagSpanInBeats * 60.0 / range.min * envelopeRate)) + 2;
}

TempoEstimate chooseTempo(std::span<const double> autocorrelation, std::uint64_t values,
                          double envelopeRate, const BpmRange& range) {
  if (autocorrelation.empty() || values == 0 || !(autocorrelation.front() > 0.0)) {
    return {};  // silence
  }
  const Periodicity periodicity(autocorrelation);
  const auto periodOf = [envelopeRate](double bpm) { return 60.0 * envelopeRate / bpm; };
  const auto salienceOf = [&](double bpm) { return combSalience(periodicity, periodOf(bpm)); };

  double bestBpm = range.min;
  double bestSalience = -1.0;
  for (double bpm = range.min; bpm <= range.max; bpm *= 1.0 + kCandidateStep) {
    const double salience = salienceOf(bpm);
    if (salience > bestSalience) {
      bestSalience = salience;
      bestBpm = bpm;
    }
  }

  // The comb cannot tell a pulse from its half or third (their beats are
  // among its own): clicks at 180 are as salient at 90 and 60. Where a
  // faster relative is as salient, or the beats it adds are about as strong,
  // it is the beat.
  for (bool moved = bestSalience >= kMinSalienceToMove; moved;) {
    moved = false;
    const double strength = salienceOf(bestBpm);
    for (const double ratio : {3.0, 2.0, 1.5}) {
      const double faster = bestBpm * ratio;
      if (faster <= range.max && salienceOf(faster) >= (1.0 - kTieMargin) * strength) {
        bestBpm = faster;
        moved = true;
        break;
      }
    }
    for (const int factor : {2, 3}) {
      const double faster = bestBpm * factor;
      if (moved || faster > range.max) {
        continue;
      }
      if (extraBeats(periodicity, periodOf(faster), factor) >= kFasterPulseShare * strength) {
        bestBpm = faster;
        moved = true;
      }
    }
  }

  // The tolerant comb leaves the tempo anywhere on a peak's top; the exact
  // comb finds its centre.
  double refined = bestBpm;
  double refinedSalience = sharpSalience(periodicity, periodOf(bestBpm));
  const double lowest = std::max(range.min, bestBpm * (1.0 - kRefineReach));
  const double highest = std::min(range.max, bestBpm * (1.0 + kRefineReach));
  for (double bpm = lowest; bpm <= highest; bpm *= 1.0 + kRefineStep) {
    const double salience = sharpSalience(periodicity, periodOf(bpm));
    if (salience > refinedSalience) {
      refinedSalience = salience;
      refined = bpm;
    }
  }

  // Confidence: the beats' correlation above the envelope's mean
  // correlation over the same lags (which is high for any slow swell and
  // low for noise), scaled down where the envelope hardly moves.
  const double period = periodOf(refined);
  const double contrast =
      combSalience(periodicity, period) - periodicity.mean(period / 2, (kCombTeeth + 0.5) * period);
  const double activity =
      std::min(1.0, autocorrelation.front() / static_cast<double>(values) / kFullActivity);
  TempoEstimate estimate;
  estimate.bpm = refined;
  estimate.confidence = std::clamp(contrast * 1.25 * activity, 0.0, 1.0);
  return estimate;
}

}  // namespace tonalyx::tempo
