// The key finder's streaming stages against the plain arithmetic they stand
// for, and against themselves: the same values to the bit, however the
// signal is cut into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "key/chroma_kernel.h"
#include "key/chroma_stream.h"
#include "key/chromagram.h"
#include "key/decimating_stream.h"
#include "key/exception.h"
#include "key/key_stream.h"
#include "key/low_pass_filter.h"

namespace kf = tonalyx::keyfinder;

namespace {

std::vector<double> noise(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> samples(count);
  for (double& x : samples) {
    x = uniform(generator);
  }
  return samples;
}

// Calls `feed` on consecutive pieces of `signal`, `piece` samples each.
template <typename Feed>
void inPieces(std::span<const double> signal, std::size_t piece, Feed&& feed) {
  for (std::size_t start = 0; start < signal.size(); start += piece) {
    feed(signal.subspan(start, std::min(piece, signal.size() - start)));
  }
}

// The filter written out: each kept output the sum, in tap order, of the
// taps times the scaled inputs around it, zero outside the whole groups.
std::vector<double> plainFilterAndDecimate(const kf::LowPassFilter& filter,
                                           std::span<const double> input, unsigned factor) {
  const std::size_t outputs = input.size() / factor;
  const std::size_t kept = outputs * factor;
  std::vector<double> result(outputs);
  for (std::size_t o = 0; o < outputs; ++o) {
    double sum = 0.0;
    for (std::size_t k = 0; k < kf::LowPassFilter::kTapCount; ++k) {
      const auto at = static_cast<std::ptrdiff_t>(o * factor + k) -
                      static_cast<std::ptrdiff_t>(kf::LowPassFilter::kDelay);
      const double x =
          at >= 0 && static_cast<std::size_t>(at) < kept ? input[at] / filter.gain() : 0.0;
      sum += filter.taps()[k] * x;
    }
    result[o] = sum;
  }
  return result;
}

// The mean written out: every frame analysed on its own, its band values
// divided by the frame count and added up in frame order.
kf::Chroma plainAverageChroma(std::span<const double> decimated, const kf::ChromaKernel& kernel) {
  kf::Chroma average{};
  const std::size_t frames = kf::frameCount(decimated.size());
  kf::FrameAnalyser analyser(kernel);
  kf::Chroma frameChroma{};
  for (std::size_t frame = 0; frame < frames; ++frame) {
    analyser.analyse(decimated.subspan(frame * kf::kHopSize), frameChroma);
    for (unsigned band = 0; band < kf::kBands; ++band) {
      average[band] += frameChroma[band] / static_cast<double>(frames);
    }
  }
  return average;
}

bool sameBits(const kf::Chroma& a, const kf::Chroma& b) {
  return std::memcmp(a.data(), b.data(), sizeof(kf::Chroma)) == 0;
}

}  // namespace

TEST(DecimatingStream, MatchesThePlainFilterForAnyPieces) {
  const kf::LowPassFilter filter(44100);
  // Factors below and above the tap count; lengths around a group, the
  // filter's half-length and the whole filter.
  for (const unsigned factor : {1U, 2U, 10U, 11U, 22U, 44U, 200U}) {
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{factor - 1}, std::size_t{factor},
          std::size_t{80}, std::size_t{161}, std::size_t{factor * 81 + 3}, std::size_t{20011}}) {
      const std::vector<double> signal = noise(length, factor + static_cast<unsigned>(length));
      const std::vector<double> expected = plainFilterAndDecimate(filter, signal, factor);
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{7}, std::size_t{2048}, std::size_t{1} << 20}) {
        kf::DecimatingStream stream(filter, factor);
        std::vector<double> outputs;
        inPieces(signal, piece, [&](std::span<const double> part) { stream.add(part, outputs); });
        stream.finish(outputs);
        EXPECT_EQ(outputs, expected)
            << "factor " << factor << ", length " << length << ", piece " << piece;
      }
    }
  }
}

TEST(DecimatingStream, MemoryFollowsTheInputNotTheFactor) {
  // A factor this large must not size anything by it, even for an input
  // shorter than one group.
  const kf::LowPassFilter filter(44100);
  constexpr unsigned kHugeFactor = 1U << 31;
  const std::vector<double> tiny = noise(3, 1);

  kf::DecimatingStream stream(filter, kHugeFactor);
  std::vector<double> outputs;
  stream.add(tiny, outputs);
  stream.finish(outputs);
  EXPECT_TRUE(outputs.empty());
}

TEST(ChromaStream, MatchesThePlainMeanForAnyPieces) {
  const kf::ChromaKernel kernel(4410);
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{kf::kHopSize - 1}, std::size_t{kf::kHopSize},
        std::size_t{kf::kFrameSize - 1}, std::size_t{kf::kFrameSize},
        std::size_t{kf::kFrameSize + 1}, std::size_t{3 * kf::kFrameSize + 5}}) {
    const std::vector<double> signal = noise(length, static_cast<unsigned>(length));
    const kf::Chroma expected = plainAverageChroma(signal, kernel);
    for (const std::size_t piece :
         {std::size_t{205}, std::size_t{kf::kHopSize}, std::size_t{1} << 20}) {
      kf::ChromaStream stream(kernel);
      inPieces(signal, piece, [&](std::span<const double> part) { stream.add(part); });
      EXPECT_TRUE(sameBits(stream.finish(), expected))
          << "length " << length << ", piece " << piece;
    }
  }
}

// detectKey's mix-down written out: a float sum of the channels from 0, over
// the channel count in float.
std::vector<double> plainFloatMean(const std::vector<float>& interleaved, unsigned channels) {
  std::vector<double> mono(interleaved.size() / channels);
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    float sum = 0.0f;
    for (unsigned channel = 0; channel < channels; ++channel) {
      sum += interleaved[frame * channels + channel];
    }
    mono[frame] = static_cast<double>(sum / static_cast<float>(channels));
  }
  return mono;
}

std::vector<float> floatNoise(std::size_t count, unsigned seed) {
  const std::vector<double> values = noise(count, seed);
  return {values.begin(), values.end()};
}

// Feeds interleaved frames to `stream`, `piece` frames at a time.
void addInterleavedInPieces(kf::DecimatingStream& stream, const std::vector<float>& interleaved,
                            unsigned channels, std::size_t piece, std::vector<double>& outputs) {
  const std::size_t frames = interleaved.size() / channels;
  for (std::size_t first = 0; first < frames; first += piece) {
    ASSERT_TRUE(stream.addInterleaved(interleaved.data() + first * channels, channels,
                                      std::min(piece, frames - first), outputs));
  }
}

TEST(DecimatingStream, FiltersInterleavedFramesAsTheirFloatMeans) {
  const kf::LowPassFilter filter(44100);
  // Factors below and above the tap count (above it, some frames are read
  // by no output).
  for (const unsigned factor : {1U, 10U, 11U, 200U}) {
    for (const unsigned channels : {1U, 2U, 3U}) {
      for (const std::size_t length :
           {std::size_t{1}, std::size_t{factor * 81 + 3}, std::size_t{20011}}) {
        const std::vector<float> interleaved =
            floatNoise(length * channels, factor + channels + static_cast<unsigned>(length));
        kf::DecimatingStream mono(filter, factor);
        std::vector<double> expected;
        mono.add(plainFloatMean(interleaved, channels), expected);
        mono.finish(expected);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{2048}}) {
          kf::DecimatingStream stream(filter, factor);
          std::vector<double> outputs;
          addInterleavedInPieces(stream, interleaved, channels, piece, outputs);
          stream.finish(outputs);
          EXPECT_EQ(outputs, expected) << "factor " << factor << ", " << channels
                                       << " channels, length " << length << ", piece " << piece;
        }
      }
    }
  }
}

TEST(DecimatingStream, RefusesANonFiniteFrameAndKeepsWhatCameBefore) {
  const kf::LowPassFilter filter(44100);
  constexpr std::size_t kBlock = 2048;
  const std::vector<float> before = floatNoise(2 * 3001, 1);
  const std::vector<float> after = floatNoise(2 * 5003, 2);
  for (const unsigned factor : {11U, 200U}) {
    std::vector<double> expected;
    {
      kf::DecimatingStream stream(filter, factor);
      addInterleavedInPieces(stream, before, 2, kBlock, expected);
      addInterleavedInPieces(stream, after, 2, kBlock, expected);
      stream.finish(expected);
    }
    // Frame 5 of the block is read by outputs; with factor 200, the frame at
    // 170 past the start of a group (counting the filter's delay) is read by
    // none, and is refused all the same.
    const std::size_t position = before.size() / 2 + kf::LowPassFilter::kDelay;
    const std::size_t unread = (170 + factor - position % factor) % factor;
    for (const std::size_t bad : {std::size_t{5}, unread}) {
      kf::DecimatingStream stream(filter, factor);
      std::vector<double> outputs;
      addInterleavedInPieces(stream, before, 2, kBlock, outputs);
      std::vector<float> damaged(2 * kBlock, 0.5f);
      damaged[2 * bad + 1] = std::numeric_limits<float>::quiet_NaN();
      const std::size_t kept = outputs.size();
      EXPECT_FALSE(stream.addInterleaved(damaged.data(), 2, kBlock, outputs))
          << "factor " << factor << ", frame " << bad;
      EXPECT_EQ(outputs.size(), kept);
      addInterleavedInPieces(stream, after, 2, kBlock, outputs);
      stream.finish(outputs);
      EXPECT_EQ(outputs, expected) << "factor " << factor << ", frame " << bad;
    }
  }
}

TEST(KeyStream, MixesInterleavedFramesAsDetectKeyDoes) {
  constexpr std::size_t kFrames = 50000;
  for (const unsigned channels : {1U, 2U, 3U, 6U}) {
    const std::vector<double> values = noise(kFrames * channels, channels);
    std::vector<float> interleaved(values.begin(), values.end());
    interleaved[0] = -0.0f;
    const kf::KeyStream::Estimate expected = [&] {
      kf::KeyStream stream(44100);
      stream.addMono(plainFloatMean(interleaved, channels));
      return stream.finishWithSimilarity();
    }();
    kf::KeyStream stream(44100);
    for (std::size_t first = 0; first < kFrames; first += 2048) {
      stream.addInterleaved(interleaved.data() + first * channels, channels,
                            std::min<std::size_t>(2048, kFrames - first));
    }
    const kf::KeyStream::Estimate estimate = stream.finishWithSimilarity();
    EXPECT_EQ(estimate.key, expected.key) << channels << " channels";
    EXPECT_EQ(std::memcmp(&estimate.similarity, &expected.similarity, sizeof(double)), 0)
        << channels << " channels";
  }
}

TEST(KeyStream, RefusesANonFiniteSampleInAnyFrameAndChannel) {
  constexpr float kBad[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  for (const unsigned channels : {1U, 2U, 5U}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{1023 * channels}}) {
      for (const float bad : kBad) {
        std::vector<float> block(1024 * channels, 0.25f);
        block[at + channels - 1] = bad;
        kf::KeyStream stream(44100);
        EXPECT_THROW(stream.addInterleaved(block.data(), channels, 1024), kf::Exception)
            << channels << " channels, value " << at;
      }
    }
  }
  // Two float halves that overflow their float sum are no finite mean either.
  const std::vector<float> loud(2 * 64, std::numeric_limits<float>::max());
  kf::KeyStream stream(44100);
  EXPECT_THROW(stream.addInterleaved(loud.data(), 2, 64), kf::Exception);
}
