#include "test_signals.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

namespace loudness_test {

std::vector<float> toneSegments(int sampleRate, int channels,
                                const std::vector<Segment>& segments) {
  // A 1 kHz tone repeats exactly after rate / gcd(rate, 1000) samples, so
  // one period is computed and then only scaled.
  const int period = sampleRate / std::gcd(sampleRate, 1000);
  std::vector<double> wave(static_cast<std::size_t>(period));
  for (int i = 0; i < period; ++i) {
    wave[static_cast<std::size_t>(i)] = std::sin(2.0 * std::numbers::pi * 1000.0 * i / sampleRate);
  }

  double seconds = 0.0;
  for (const Segment& segment : segments) {
    seconds += segment.seconds;
  }
  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(seconds * sampleRate + 1.0) *
                  static_cast<std::size_t>(channels));
  std::size_t frame = 0;
  for (const Segment& segment : segments) {
    const double amplitude = std::pow(10.0, segment.dbfs / 20.0);
    const auto frames = static_cast<std::size_t>(std::llround(segment.seconds * sampleRate));
    for (std::size_t i = 0; i < frames; ++i, ++frame) {
      const auto value = static_cast<float>(amplitude * wave[frame % wave.size()]);
      samples.insert(samples.end(), static_cast<std::size_t>(channels), value);
    }
  }
  return samples;
}

namespace {

// Cheap per-sample noise; the distribution hardly matters here.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint32_t seed) : state_(seed | 1u) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 4294967296.0 - 0.5;
  }

 private:
  std::uint32_t state_;
};

}  // namespace

std::vector<float> variedProgramme(int sampleRate, int channels, double seconds,
                                   std::uint32_t seed) {
  std::minstd_rand random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto frames = static_cast<std::size_t>(seconds * sampleRate);
  const auto width = static_cast<std::size_t>(channels);
  std::vector<float> samples(frames * width);
  // Levels glide with a time constant of about a quarter second, so block
  // loudness spreads smoothly instead of piling up on a few values.
  const double glide = 4.0 / sampleRate;

  for (std::size_t c = 0; c < width; ++c) {
    NoiseSource noise(seed * 7919u + static_cast<std::uint32_t>(c));
    double gain = 0.0;
    double target = 0.0;
    double lowPassed = 0.0;
    // The tone comes from a rotating phasor: (re, im) turned by `step`.
    double re = 1.0, im = 0.0, stepRe = 1.0, stepIm = 0.0;
    std::size_t nextChange = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      if (i == nextChange) {
        // Now and then a pause; otherwise a new level and tone.
        target = unit(random) < 0.08 ? 0.0 : std::pow(10.0, (-45.0 + 37.0 * unit(random)) / 20.0);
        const double frequency = 60.0 + 6000.0 * unit(random) * unit(random);
        stepRe = std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
        stepIm = std::sin(2.0 * std::numbers::pi * frequency / sampleRate);
        const double norm = std::hypot(re, im);
        re /= norm;
        im /= norm;
        nextChange = i + static_cast<std::size_t>((0.2 + 1.5 * unit(random)) * sampleRate);
      }
      gain += (target - gain) * glide;
      lowPassed += (noise.next() - lowPassed) * 0.3;
      const double turned = re * stepRe - im * stepIm;
      im = re * stepIm + im * stepRe;
      re = turned;
      samples[i * width + c] = static_cast<float>(gain * (0.6 * im + 1.4 * lowPassed));
    }
  }
  return samples;
}

std::vector<float> scaled(std::vector<float> interleaved, const std::vector<double>& channelGains) {
  const std::size_t width = channelGains.size();
  for (std::size_t i = 0; i < interleaved.size(); ++i) {
    interleaved[i] = static_cast<float>(interleaved[i] * channelGains[i % width]);
  }
  return interleaved;
}

}  // namespace loudness_test
