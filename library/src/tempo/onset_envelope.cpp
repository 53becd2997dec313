#include "tempo/onset_envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tempo/run_sums.h"

namespace tonalyx::tempo {
namespace {

constexpr double kInternalRate = 11025.0;
constexpr double kEnvelopeRate = 86.0;
// The low band: the decimated signal averaged again in groups, down to
// about this rate (kicks and bass).
constexpr double kLowBandRate = 1400.0;
// Log compression of mean-square energies (full scale about 0.5): quiet
// passages still count, loud ones do not swamp.
constexpr float kCompression = 1.0e5f;

enum Band { kWhole, kLow, kHigh };

// Adds, four values at a time from `at` while four remain, the square of
// value at + k to whole.lane[k] and the square of its difference from the
// value before to high.lane[k]; returns where it stopped.
std::size_t addSquaresInLanes(const float* run, std::size_t at, std::size_t take, Lanes& whole,
                              Lanes& high) {
#if defined(__GNUC__) || defined(__clang__)
  // The same lanes in vector registers: left to itself, the compiler
  // shuffles the values between them.
  using Float4 = float __attribute__((vector_size(16)));
  Float4 wholeLanes;
  Float4 highLanes;
  std::memcpy(&wholeLanes, whole.lane, sizeof wholeLanes);
  std::memcpy(&highLanes, high.lane, sizeof highLanes);
  for (; at + 4 <= take; at += 4) {
    Float4 values;
    Float4 before;
    std::memcpy(&values, run + at, sizeof values);
    std::memcpy(&before, run + at - 1, sizeof before);
    const Float4 differences = values - before;
    wholeLanes += values * values;
    highLanes += differences * differences;
  }
  std::memcpy(whole.lane, &wholeLanes, sizeof wholeLanes);
  std::memcpy(high.lane, &highLanes, sizeof highLanes);
#endif
  for (; at + 4 <= take; at += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      const float difference = run[at + k] - run[at + k - 1];
      whole.lane[k] += run[at + k] * run[at + k];
      high.lane[k] += difference * difference;
    }
  }
  return at;
}

}  // namespace

// At 44100 Hz the decimation is 4, the low group 8 and the hop 16 groups, or 128 samples, giving
// 86.13 values a second. At 48000 Hz the hop is 144 and the rate 83.33, so callers must ask
// rate(). The lower bounds of 1 matter at slow rates: 4000 / 11025 rounds to 0.
OnsetEnvelope::OnsetEnvelope(std::uint32_t sampleRate)
    : decimation_(std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::lround(sampleRate / kInternalRate)))) {
  const double internalRate = static_cast<double>(sampleRate) / decimation_;
  lowGroup_ =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(internalRate / kLowBandRate)));
  // A whole number of low-band groups per hop.
  const auto groups = std::max<long>(1, std::lround(internalRate / kEnvelopeRate / lowGroup_));
  hop_ = static_cast<std::size_t>(groups) * lowGroup_;
  envelopeRate_ = internalRate / static_cast<double>(hop_);
  lowSums_.resize(hop_ / lowGroup_ + 1);
  out_.reserve(64);
}

std::span<const float> OnsetEnvelope::add(const float* samples, std::uint32_t channels,
                                          std::size_t frames) {
  out_.clear();
  if (channels == 0 || frames == 0) {
    return out_;
  }
  decimate(samples, channels, frames);
  measureHops();
  return out_;
}

void OnsetEnvelope::decimate(const float* samples, std::uint32_t channels, std::size_t frames) {
  const std::size_t groupValues = std::size_t{decimation_} * channels;
  const std::size_t values = frames * channels;
  // One more than the block's own groups, for the group that carried samples can complete.
  decimated_.resize(values / groupValues + 1);
  std::size_t count = 0;
  std::size_t at = 0;
  // first the group a previous block began
  if (!carried_.empty()) {
    at = std::min(groupValues - carried_.size(), values);
    carried_.insert(carried_.end(), samples, samples + at);
    if (carried_.size() == groupValues) {
      decimated_[count++] = sumOf(carried_.data(), groupValues);
      carried_.clear();
    }
  }
  const std::size_t groups = (values - at) / groupValues;
  runSums(samples + at, groupValues, groups, decimated_.data() + count);
  count += groups;
  at += groups * groupValues;
  carried_.assign(samples + at, samples + values);

  // Dividing by frames times channels averages over time and channels in one step, so the level
  // does not grow with the channel count.
  const float scale = 1.0f / static_cast<float>(groupValues);
  for (std::size_t i = 0; i < count; ++i) {
    const float value = decimated_[i] * scale;
    // NaN fails both comparisons
    decimated_[i] = (value > -1.0e30f && value < 1.0e30f) ? value : 0.0f;
  }
  decimatedCount_ = count;
}

void OnsetEnvelope::measureHops() {
  const float* samples = decimated_.data();
  std::size_t at = 0;
  while (at < decimatedCount_) {
    const std::size_t take = std::min(hop_ - hopFill_, decimatedCount_ - at);
    const float* run = samples + at;
    Lanes whole;
    Lanes high;
    const float first = run[0] - previous_;
    high.lane[0] = first * first;
    whole.lane[0] = run[0] * run[0];
    std::size_t i = addSquaresInLanes(run, 1, take, whole, high);
    for (; i < take; ++i) {
      const float difference = run[i] - run[i - 1];
      whole.lane[0] += run[i] * run[i];
      high.lane[0] += difference * difference;
    }
    previous_ = run[take - 1];
    energies_[kWhole] += whole.total();
    energies_[kHigh] += high.total();
    // Low band: hops hold whole groups, and a group is split only where a
    // block ends; such a group counts as two shorter ones.
    const std::size_t wholeGroups = take / lowGroup_;
    runSums(run, lowGroup_, wholeGroups, lowSums_.data());
    float low = 0.0f;
    for (std::size_t g = 0; g < wholeGroups; ++g) {
      low += lowSums_[g] * lowSums_[g];
    }
    energies_[kLow] += low / static_cast<float>(lowGroup_);
    if (const std::size_t rest = take - wholeGroups * lowGroup_; rest > 0) {
      const float sum = sumOf(run + wholeGroups * lowGroup_, rest);
      energies_[kLow] += sum * sum / static_cast<float>(rest);
    }
    hopFill_ += take;
    at += take;
    if (hopFill_ == hop_) {
      completeHop();
    }
  }
}

void OnsetEnvelope::completeHop() {
  const float perSample = kCompression / static_cast<float>(hop_);
  float flux = 0.0f;
  for (std::size_t band = 0; band < energies_.size(); ++band) {
    const float level = std::log1p(perSample * energies_[band]);
    // The first hop has nothing to rise from and yields 0, but is still pushed so that values keep
    // step with hops. Falls count as 0, so a decay in one band cannot cancel an attack in another.
    if (havePrevious_) {
      flux += std::max(0.0f, level - previousLevels_[band]);
    }
    previousLevels_[band] = level;
    energies_[band] = 0.0f;
  }
  havePrevious_ = true;
  hopFill_ = 0;
  out_.push_back(flux);
}

}  // namespace tonalyx::tempo
