/*
 * Derives a second-order filter for any prepared rate from its 48 kHz coefficients and applies it
 * to separate channel buffers. The constructor solves for rate-independent parameters once, and
 * prepare() turns them back into coefficients and clears the state. filterBlock() then carries
 * that state from call to call.
 */
#include "loudness/second_order_iir_filter.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

SecondOrderIIRFilter::SecondOrderIIRFilter(double b0, double b1, double b2, double a1, double a2)
    : referenceCoefficients_{b0, b1, b2, a1, a2}, coefficients_{b0, b1, b2, a1, a2} {
  // Recover the analogue prototype (Q, the three gains and the warped
  // corner angle) so that any other rate gets the same response shape.
  const double kOverQ = (2.0 - 2.0 * a2) / (a2 - a1 + 1.0);
  const double k = std::sqrt((a1 + a2 + 1.0) / (a2 - a1 + 1.0));
  qualityFactor_ = k / kOverQ;
  angleAt48k_ = std::atan(k);
  bandGain_ = (b0 - b2) / (1.0 - a2);
  highGain_ = (b0 - b1 + b2) / (a2 - a1 + 1.0);
  lowGain_ = (b0 + b1 + b2) / (a1 + a2 + 1.0);
}

void SecondOrderIIRFilter::prepare(double sampleRate, std::int32_t channelCount) {
  const std::size_t channels = static_cast<std::size_t>(std::max(channelCount, 0));
  z1_.assign(channels, 0.0);
  z2_.assign(channels, 0.0);
  channelCount_ = channelCount;

  // Going through atan and tan could alter the last bits, so the reference values are copied back
  // unchanged.
  if (sampleRate == 48000.0) {
    coefficients_ = referenceCoefficients_;
    return;
  }
  // The corner angle is inversely proportional to the rate: at 96000 it is half the stored one.
  const double k = std::tan(angleAt48k_ * 48000.0 / sampleRate);
  const double kOverQ = k / qualityFactor_;
  const double kSquared = k * k;
  const double g = 1.0 / (1.0 + kOverQ + kSquared);
  coefficients_.b0 = (highGain_ + bandGain_ * kOverQ + lowGain_ * kSquared) * g;
  coefficients_.b1 = 2.0 * (lowGain_ * kSquared - highGain_) * g;
  coefficients_.b2 = (highGain_ - bandGain_ * kOverQ + lowGain_ * kSquared) * g;
  coefficients_.a1 = 2.0 * (kSquared - 1.0) * g;
  coefficients_.a2 = (1.0 - kOverQ + kSquared) * g;
}

void SecondOrderIIRFilter::filterBlock(float* const* channels, std::int32_t channelCount,
                                       std::uint32_t sampleCount) {
  const std::int32_t n = std::min(channelCount_, channelCount);
  const Coefficients c = coefficients_;
  for (std::int32_t j = 0; j < n; ++j) {
    float* samples = channels[j];
    double s1 = z1_[static_cast<std::size_t>(j)];
    double s2 = z2_[static_cast<std::size_t>(j)];
    for (std::uint32_t i = 0; i < sampleCount; ++i) {
      const double y = step(c.b0, c.b1, c.b2, c.a1, c.a2, static_cast<double>(samples[i]), s1, s2);
      // Only the stored sample is flushed and narrowed; the recursion continues on unrounded
      // doubles.
      samples[i] = flushToFloat(y);
    }
    z1_[static_cast<std::size_t>(j)] = s1;
    z2_[static_cast<std::size_t>(j)] = s2;
  }
}

}  // namespace tonalyx
