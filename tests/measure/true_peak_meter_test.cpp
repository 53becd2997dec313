#include "measure/true_peak_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ebur128_reference.h"
#include "measure/largest_magnitude.h"

namespace {

using measure_test::decibels;

// A stereo sine whose samples miss its crests: its true peak is the
// amplitude, its sample peak less. It fades in and out over 10 ms, since
// a sudden start would overshoot in any band-limited reconstruction.
struct SineCase {
  int sampleRate;
  double frequency;
  double phaseDegrees;
  double amplitudeDb;
  // The reference meter's own interpolator overshoots by about 0.1 dB on
  // some tones in the upper third of the band; there the exact amplitude
  // is what counts.
  double referenceTolerance = 0.1;
};

std::vector<float> stereoSine(const SineCase& c, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * c.sampleRate);
  const double amplitude = std::pow(10.0, c.amplitudeDb / 20.0);
  const double phase = c.phaseDegrees * std::numbers::pi / 180.0;
  const double fadeFrames = 0.01 * c.sampleRate;
  std::vector<float> samples;
  samples.reserve(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / c.sampleRate;
    const double edge =
        std::min(static_cast<double>(std::min(i, frames - 1 - i)) / fadeFrames, 1.0);
    const double fade = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
    const auto value = static_cast<float>(
        fade * amplitude * std::sin(2.0 * std::numbers::pi * c.frequency * t + phase));
    samples.push_back(value);
    samples.push_back(-value);
  }
  return samples;
}

double measureTruePeak(const std::vector<float>& samples, int sampleRate, std::uint32_t block) {
  tonalyx::TruePeakMeter meter;
  meter.prepare(sampleRate, 2);
  const std::uint32_t frames = static_cast<std::uint32_t>(samples.size() / 2);
  for (std::uint32_t done = 0; done < frames; done += block) {
    meter.addInterleaved(samples.data() + 2 * done, 2, std::min(block, frames - done));
  }
  return meter.truePeak();
}

class TruePeakOfSines : public ::testing::TestWithParam<SineCase> {};

TEST_P(TruePeakOfSines, MatchesTheAmplitudeAndTheReferenceMeter) {
  const SineCase c = GetParam();
  const auto samples = stereoSine(c, 1.0);
  tonalyx::TruePeakMeter meter;
  meter.prepare(c.sampleRate, 2);
  meter.addInterleaved(samples.data(), 2, static_cast<std::uint32_t>(samples.size() / 2));
  const auto reference = measure_test::measureWithEbur128(samples, c.sampleRate, 2);

  EXPECT_NEAR(decibels(meter.truePeak()), c.amplitudeDb, 0.05);
  EXPECT_NEAR(decibels(meter.truePeak()), decibels(reference.truePeak), c.referenceTolerance);
  EXPECT_FLOAT_EQ(static_cast<float>(meter.samplePeak()), static_cast<float>(reference.samplePeak));
}

// Quarter, sixth and eighth of the rate with the crests between samples,
// at each oversampling factor (4x, 2x, none), and high tones near the top
// of the audible band.
INSTANTIATE_TEST_SUITE_P(
    Rates, TruePeakOfSines,
    ::testing::Values(SineCase{48000, 12000.0, 0.0, -6.0}, SineCase{48000, 12000.0, 45.0, -6.0},
                      SineCase{48000, 8000.0, 60.0, -6.0}, SineCase{48000, 6000.0, 67.5, -6.0},
                      SineCase{48000, 997.0, 10.0, 0.0}, SineCase{44100, 11025.0, 45.0, -1.0},
                      SineCase{44100, 15000.0, 20.0, -3.0, 0.15},
                      SineCase{44100, 17000.0, 33.0, -3.0}, SineCase{32000, 8000.0, 45.0, -0.5},
                      SineCase{96000, 24000.0, 45.0, -6.0},
                      SineCase{88200, 30000.0, 17.0, -2.0, 0.15},
                      SineCase{192000, 1000.0, 0.0, -0.5}),
    [](const auto& info) {
      const SineCase& c = info.param;
      return std::to_string(c.sampleRate) + "Hz_" + std::to_string(static_cast<int>(c.frequency)) +
             "Hz_" + std::to_string(static_cast<int>(c.phaseDegrees)) + "deg";
    });

TEST(TruePeakMeter, FindsThePeakBetweenSamplesThatTheSamplePeakMisses) {
  const auto samples = stereoSine({48000, 12000.0, 45.0, 0.0}, 0.5);
  tonalyx::TruePeakMeter meter;
  meter.prepare(48000, 2);
  meter.addInterleaved(samples.data(), 2, static_cast<std::uint32_t>(samples.size() / 2));
  EXPECT_NEAR(decibels(meter.samplePeak()), -3.01, 0.01);
  EXPECT_NEAR(decibels(meter.truePeak()), 0.0, 0.1);
}

// A NaN sample (a damaged float file) is passed over: the loudest real
// sample beside it still sets both peaks, wherever the NaN stands.
TEST(TruePeakMeter, ANaNSampleHidesNoOtherSample) {
  for (const std::size_t nanAt : {std::size_t{0}, std::size_t{3}, std::size_t{200}}) {
    std::vector<float> samples(2 * 4800, 0.0f);
    samples[2 * nanAt] = std::numeric_limits<float>::quiet_NaN();
    samples[2 * (nanAt + 4)] = 0.75f;  // the same lane of the same chunk
    tonalyx::TruePeakMeter meter;
    meter.prepare(48000, 2);
    meter.addInterleaved(samples.data(), 2, 4800);
    EXPECT_EQ(meter.samplePeak(), 0.75) << "NaN at frame " << nanAt;
    EXPECT_GE(meter.truePeak(), 0.75) << "NaN at frame " << nanAt;
  }
}

TEST(TruePeakMeter, BlockSizesDoNotChangeTheResult) {
  const auto samples = stereoSine({44100, 9000.0, 30.0, -1.0}, 0.3);
  const double whole = measureTruePeak(samples, 44100, 1u << 20);
  for (const std::uint32_t block : {1u, 7u, 2048u}) {
    EXPECT_EQ(measureTruePeak(samples, 44100, block), whole) << "blocks of " << block;
  }
}

// Interleaved frames are measured as each channel would be on its own: the
// peaks of a multichannel stream are those of its loudest channel, bit for
// bit, whichever channel that is and however the frames are cut.
TEST(TruePeakMeter, ChannelsAreMeasuredAsIfAlone) {
  constexpr int kRate = 44100;
  const SineCase tones[] = {{kRate, 1000.0, 10.0, -9.0},
                            {kRate, 11025.0, 45.0, -2.0},
                            {kRate, 7000.0, 33.0, -4.0},
                            {kRate, 15000.0, 20.0, -1.5},
                            {kRate, 300.0, 0.0, -12.0}};
  std::vector<std::vector<float>> channels;
  for (const SineCase& tone : tones) {
    const auto stereo = stereoSine(tone, 0.2);
    std::vector<float> mono;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
      mono.push_back(stereo[i]);
    }
    channels.push_back(std::move(mono));
  }
  const std::size_t frames = channels[0].size();

  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
    double samplePeak = 0.0;
    double truePeak = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
      tonalyx::TruePeakMeter alone;
      alone.prepare(kRate, 1);
      alone.addInterleaved(channels[j].data(), 1, static_cast<std::uint32_t>(frames));
      samplePeak = std::max(samplePeak, alone.samplePeak());
      truePeak = std::max(truePeak, alone.truePeak());
    }
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::size_t j = 0; j < count; ++j) {
        interleaved.push_back(channels[j][i]);
      }
    }
    for (const std::uint32_t block : {1u, 7u, 2048u, 1u << 20}) {
      SCOPED_TRACE(testing::Message() << count << " channels, blocks of " << block);
      tonalyx::TruePeakMeter meter;
      meter.prepare(kRate, static_cast<std::int32_t>(count));
      const auto channelCount = static_cast<std::uint32_t>(count);
      for (std::size_t done = 0; done < frames; done += block) {
        meter.addInterleaved(
            interleaved.data() + done * count, channelCount,
            static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - done)));
      }
      EXPECT_EQ(meter.samplePeak(), samplePeak);
      EXPECT_EQ(meter.truePeak(), truePeak);
    }
  }
}

// Two equal samples and then silence: the crest between them is computed
// from outputs that come after the loud inputs, however the frames fall
// into the meter's runs and whatever channel they are in.
TEST(TruePeakMeter, FindsACrestJustBeforeSilence) {
  for (const std::uint32_t channels : {1u, 2u, 5u}) {
    for (std::uint32_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(testing::Message() << channels << " channels, pair at frame " << at);
      const std::uint32_t frames = 80;
      std::vector<float> samples(std::size_t{frames} * channels, 0.0f);
      samples[std::size_t{at} * channels + channels - 1] = 0.5f;
      samples[std::size_t{at + 1} * channels + channels - 1] = 0.5f;
      tonalyx::TruePeakMeter meter;
      meter.prepare(44100, static_cast<std::int32_t>(channels));
      meter.addInterleaved(samples.data(), channels, frames);
      EXPECT_EQ(meter.samplePeak(), 0.5);
      EXPECT_GT(meter.truePeak(), 0.6);
    }
  }
}

TEST(TruePeakMeter, ChoosesTheOversamplingByRate) {
  EXPECT_EQ(tonalyx::TruePeakMeter::oversamplingFactor(44100), 4);
  EXPECT_EQ(tonalyx::TruePeakMeter::oversamplingFactor(95999), 4);
  EXPECT_EQ(tonalyx::TruePeakMeter::oversamplingFactor(96000), 2);
  EXPECT_EQ(tonalyx::TruePeakMeter::oversamplingFactor(176400), 2);
  EXPECT_EQ(tonalyx::TruePeakMeter::oversamplingFactor(192000), 1);
}

TEST(TruePeakMeter, SilenceAndExtraChannels) {
  tonalyx::TruePeakMeter meter;
  meter.prepare(48000, 1);
  const std::vector<float> silence(960, 0.0f);
  meter.addInterleaved(silence.data(), 1, 960);
  EXPECT_EQ(meter.truePeak(), 0.0);
  EXPECT_TRUE(std::isinf(tonalyx::peakDecibels(meter.truePeak())));
  // The second channel of these frames is not measured.
  const std::vector<float> frames{0.25f, 1.0f, -0.5f, 1.0f};
  meter.addInterleaved(frames.data(), 2, 2);
  EXPECT_EQ(meter.samplePeak(), 0.5);

  // A channel the frames lack is silent: this stereo meter reads the mono
  // frames' peaks.
  tonalyx::TruePeakMeter stereo;
  stereo.prepare(48000, 2);
  tonalyx::TruePeakMeter mono;
  mono.prepare(48000, 1);
  const auto sine = stereoSine({48000, 12000.0, 45.0, -3.0}, 0.1);
  std::vector<float> left;
  for (std::size_t i = 0; i < sine.size(); i += 2) {
    left.push_back(sine[i]);
  }
  stereo.addInterleaved(left.data(), 1, static_cast<std::uint32_t>(left.size()));
  mono.addInterleaved(left.data(), 1, static_cast<std::uint32_t>(left.size()));
  EXPECT_EQ(stereo.truePeak(), mono.truePeak());
  EXPECT_EQ(stereo.samplePeak(), mono.samplePeak());
}

// The per-chunk peaks that let the meter skip quiet runs: the largest
// magnitude of each chunk, whether the chunks are taken four at a time, one
// at a time or as the shorter last one.
TEST(LargestMagnitudes, EachChunkGivesItsLargestMagnitude) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
  for (const std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{16}, std::size_t{64},
                                  std::size_t{64 + 3}, std::size_t{9 * 16 + 15}}) {
    std::vector<float> values(count);
    for (float& value : values) {
      value = uniform(generator);
    }
    const std::size_t chunks = (count + tonalyx::kMagnitudeChunk - 1) / tonalyx::kMagnitudeChunk;
    std::vector<float> peaks(chunks, -1.0f);
    tonalyx::largestMagnitudesPerChunk(values.data(), count, peaks.data());
    for (std::size_t c = 0; c < chunks; ++c) {
      const auto first = values.begin() + static_cast<std::ptrdiff_t>(c * tonalyx::kMagnitudeChunk);
      const auto last = values.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(count, (c + 1) * tonalyx::kMagnitudeChunk));
      float expected = 0.0f;
      std::for_each(first, last, [&](float v) { expected = std::max(expected, std::fabs(v)); });
      EXPECT_EQ(peaks[c], expected) << "chunk " << c << " of " << chunks;
    }
  }
}

// A NaN is never the largest: over the whole of any span, largestMagnitude
// gives the largest magnitude of the other values, infinities included, and
// +0 when none is larger.
TEST(LargestMagnitudes, TheLargestOfAnySpanPassesOverNaNs) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  std::mt19937 generator(11);
  std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
  std::uniform_int_distribution<int> kind(0, 15);
  for (std::size_t count = 0; count <= 100; ++count) {
    for (int round = 0; round < 4; ++round) {
      std::vector<float> values(count);
      float expected = 0.0f;
      for (float& value : values) {
        const int k = kind(generator);
        value = k == 0                 ? kNaN
                : k == 1 && round == 3 ? -kInfinity
                : k == 2               ? -0.0f
                                       : uniform(generator);
        if (!std::isnan(value)) {
          expected = std::max(expected, std::fabs(value));
        }
      }
      const float largest = tonalyx::largestMagnitude(values.data(), count);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(largest), std::bit_cast<std::uint32_t>(expected))
          << count << " values, round " << round;
    }
  }
}

// Every chunk's peak is the largest magnitude of its values, NaNs passed
// over wherever they stand in the chunk, as the sample peak reads them.
TEST(LargestMagnitudes, ChunkPeaksPassOverNaNsWhereverTheyStand) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 generator(5);
  std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
  std::uniform_int_distribution<int> kind(0, 9);
  // Groups of eight chunks, of four, single chunks and a shorter last one.
  for (const std::size_t count : {std::size_t{16}, std::size_t{4 * 16}, std::size_t{8 * 16},
                                  std::size_t{13 * 16 + 9}, std::size_t{40 * 16 + 15}}) {
    std::vector<float> values(count);
    for (float& value : values) {
      value = kind(generator) == 0 ? kNaN : uniform(generator);
    }
    const std::size_t chunks = (count + tonalyx::kMagnitudeChunk - 1) / tonalyx::kMagnitudeChunk;
    std::vector<float> peaks(chunks, -1.0f);
    tonalyx::largestMagnitudesPerChunk(values.data(), count, peaks.data());
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t first = c * tonalyx::kMagnitudeChunk;
      float expected = 0.0f;
      for (std::size_t i = first; i < std::min(first + tonalyx::kMagnitudeChunk, count); ++i) {
        if (!std::isnan(values[i])) {
          expected = std::max(expected, std::fabs(values[i]));
        }
      }
      EXPECT_EQ(std::bit_cast<std::uint32_t>(peaks[c]), std::bit_cast<std::uint32_t>(expected))
          << "chunk " << c << " of " << chunks;
    }
  }
}

}  // namespace
