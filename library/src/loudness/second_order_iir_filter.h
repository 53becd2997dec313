#pragma once

#include <cstdint>
#include <vector>

namespace tonalyx {

// One biquad section in canonical direct form II. Samples are filtered in
// place as floats; the per-channel state stays in double precision.
class SecondOrderIIRFilter {
 public:
  // a0 is 1 and not stored.
  struct Coefficients {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
  };

  // The coefficients are the ones for 48 kHz; other rates are derived from
  // the analogue prototype computed here.
  SecondOrderIIRFilter(double b0, double b1, double b2, double a1, double a2);
  virtual ~SecondOrderIIRFilter() = default;
  SecondOrderIIRFilter(const SecondOrderIIRFilter&) = default;
  SecondOrderIIRFilter& operator=(const SecondOrderIIRFilter&) = default;
  SecondOrderIIRFilter(SecondOrderIIRFilter&&) = default;
  SecondOrderIIRFilter& operator=(SecondOrderIIRFilter&&) = default;

  // Sets the channel count, clears every channel's state and chooses the
  // coefficients for sampleRate (the constructor's own at exactly 48000).
  virtual void prepare(double sampleRate, std::int32_t channelCount);

  // Filters sampleCount samples of the first min(prepared, channelCount)
  // channels in place, continuing from the state the last call left.
  void filterBlock(float* const* channels, std::int32_t channelCount, std::uint32_t sampleCount);

  // The coefficients for the prepared rate.
  const Coefficients& coefficients() const { return coefficients_; }

  // One filter step, shared by filterBlock and the meter's fused pass so that
  // both do exactly the same arithmetic. T is double or a vector of doubles
  // holding several channels side by side.
  template <typename T, typename C>
  static T step(const C& b0, const C& b1, const C& b2, const C& a1, const C& a2, T x, T& z1,
                T& z2) {
    const T w = x - a1 * z1 - a2 * z2;
    const T y = b0 * w + b1 * z1 + b2 * z2;
    z2 = z1;
    z1 = w;
    return y;
  }

  // Outputs this close to zero are stored as exactly zero, which keeps tiny
  // values out of the squaring and summing that follow.
  static constexpr double kFlushThreshold = 1e-8;
  static float flushToFloat(double y) {
    return (y > kFlushThreshold || y < -kFlushThreshold) ? static_cast<float>(y) : 0.0f;
  }

  // The state of one channel, for a caller that runs the arithmetic of
  // step() itself and hands the state back afterwards.
  double& z1(std::int32_t channel) { return z1_[static_cast<std::size_t>(channel)]; }
  double& z2(std::int32_t channel) { return z2_[static_cast<std::size_t>(channel)]; }

 private:
  Coefficients referenceCoefficients_;
  Coefficients coefficients_;
  double qualityFactor_ = 0.0;
  double highGain_ = 0.0;
  double bandGain_ = 0.0;
  double lowGain_ = 0.0;
  double angleAt48k_ = 0.0;
  std::int32_t channelCount_ = 0;
  std::vector<double> z1_;
  std::vector<double> z2_;
};

}  // namespace tonalyx
