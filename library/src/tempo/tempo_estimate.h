#pragma once

namespace tonalyx::tempo {

// The tempi a result may take, in beats per minute. A pulse found outside
// is folded in by halving, doubling or a factor of three.
struct BpmRange {
  double min = 60.0;
  double max = 200.0;

  // The bounds any range must keep to: slower or faster pulses are not
  // heard as a beat, and the periodicity analysis would grow without use.
  static constexpr double kLowest = 20.0;
  static constexpr double kHighest = 400.0;

  bool valid() const noexcept { return min >= kLowest && max <= kHighest && min < max; }
};

struct TempoEstimate {
  double bpm = 0.0;         // 0 when no pulse was found (silence, too short)
  double confidence = 0.0;  // 0..1: how clearly the beat stands out
};

}  // namespace tonalyx::tempo
