#include "test_signals.h"

#include <cmath>
#include <numbers>
#include <random>

namespace loudness_test {

std::vector<float> toneSegments(int sampleRate, int channels,
                                const std::vector<Segment>& segments) {
  std::vector<float> samples;
  std::size_t frame = 0;
  for (const Segment& segment : segments) {
    const double amplitude = std::pow(10.0, segment.dbfs / 20.0);
    const auto frames = static_cast<std::size_t>(std::llround(segment.seconds * sampleRate));
    for (std::size_t i = 0; i < frames; ++i, ++frame) {
      const auto value = static_cast<float>(
          amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(frame) /
                               sampleRate));
      samples.insert(samples.end(), static_cast<std::size_t>(channels), value);
    }
  }
  return samples;
}

std::vector<float> variedProgramme(int sampleRate, int channels, double seconds,
                                   std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto frames = static_cast<std::size_t>(seconds * sampleRate);
  const auto width = static_cast<std::size_t>(channels);
  std::vector<float> samples(frames * width);

  for (std::size_t c = 0; c < width; ++c) {
    double gain = 0.0;
    double target = 0.0;
    double frequency = 220.0;
    double phase = 0.0;
    double lowPassed = 0.0;
    std::size_t nextChange = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      if (i == nextChange) {
        // Now and then a pause; otherwise a new level and tone.
        target = unit(random) < 0.08 ? 0.0 : std::pow(10.0, (-45.0 + 37.0 * unit(random)) / 20.0);
        frequency = 60.0 + 6000.0 * unit(random) * unit(random);
        nextChange = i + static_cast<std::size_t>((0.2 + 1.5 * unit(random)) * sampleRate);
      }
      gain += (target - gain) * 0.002;
      lowPassed += (unit(random) - 0.5 - lowPassed) * 0.3;
      phase += 2.0 * std::numbers::pi * frequency / sampleRate;
      const double value = gain * (0.6 * std::sin(phase) + 1.4 * lowPassed);
      samples[i * width + c] = static_cast<float>(value);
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
