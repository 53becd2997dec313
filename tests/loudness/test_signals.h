#pragma once

#include <cstdint>
#include <vector>

namespace loudness_test {

// A level and how long it lasts.
struct Segment {
  double dbfs;
  double seconds;
};

// A 1 kHz sine (peak level in dBFS) through consecutive segments without a
// phase jump, the same in every channel, interleaved.
std::vector<float> toneSegments(int sampleRate, int channels, const std::vector<Segment>& segments);

// Something programme-like and reproducible: noise and tones in every
// channel with its own level that moves every few hundred milliseconds
// between about -45 and -8 dBFS, with short pauses.
std::vector<float> variedProgramme(int sampleRate, int channels, double seconds,
                                   std::uint32_t seed);

// The same signal with each channel scaled by its gain.
std::vector<float> scaled(std::vector<float> interleaved, const std::vector<double>& channelGains);

}  // namespace loudness_test
