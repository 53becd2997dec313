// The key finder on synthesised signals: each analysis stage against the
// numbers it must reproduce, then whole analyses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "chord_synth.h"
#include "key/audio_data.h"
#include "key/chroma_kernel.h"
#include "key/chromagram.h"
#include "key/decimating_stream.h"
#include "key/exception.h"
#include "key/key_finder.h"
#include "key/low_pass_filter.h"

namespace kf = tonalyx::keyfinder;

namespace {

// The sample count has to grow before the loop, because setSample throws for an index at or past
// it.
kf::AudioData monoAudio(const std::vector<double>& samples, unsigned rate) {
  kf::AudioData audio;
  audio.setChannels(1);
  audio.setFrameRate(rate);
  audio.addToSampleCount(static_cast<unsigned>(samples.size()));
  for (unsigned i = 0; i < samples.size(); ++i) {
    audio.setSample(i, samples[i]);
  }
  return audio;
}

// Exceptions pass through to the caller; tests of unusable audio rely on that.
int keyOf(const std::vector<double>& samples, unsigned rate) {
  return kf::KeyFinder().keyOfAudio(monoAudio(samples, rate));
}

// The filtered and decimated signal, in one piece.
std::vector<double> decimated(const kf::LowPassFilter& filter, const std::vector<double>& input,
                              unsigned factor) {
  kf::DecimatingStream stream(filter, factor);
  std::vector<double> outputs;
  // `finish` appends to the same vector and ends the signal, so it must follow the last `add`.
  stream.add(input, outputs);
  stream.finish(outputs);
  return outputs;
}

// Peak of the middle of a signal, away from the filter's edges.
double middlePeak(const std::vector<double>& signal) {
  double peak = 0.0;
  // Looks at the middle half only. Near the ends the filter also covers zeros outside the signal,
  // which would distort the amplitude.
  for (std::size_t i = signal.size() / 4; i < 3 * signal.size() / 4; ++i) {
    peak = std::max(peak, std::abs(signal[i]));
  }
  return peak;
}

}  // namespace

// Each row equals the rate divided by 4348, rounded down: 48000 / 4348 = 11.04 gives 11. A factor
// of 0 marks a rate too low to analyse.
TEST(Decimation, FactorFollowsRate) {
  const struct {
    unsigned rate;
    unsigned factor;
  } cases[] = {{4347, 0},  {4348, 1},   {8000, 1},   {11025, 2},  {16000, 3}, {22050, 5},
               {32000, 7}, {44100, 10}, {48000, 11}, {88200, 20}, {96000, 22}};
  for (const auto& c : cases) {
    EXPECT_EQ(kf::decimationFactor(c.rate), c.factor) << c.rate;
  }
}

// With the 2048-point spacing used in the next test, bin 92 at 44100 Hz lies at 92 × 44100 / 2048
// ≈ 1981 Hz. The other two lie near 1992 Hz, so all three are just above the highest band at about
// 1975.5 Hz.
TEST(LowPassFilter, LastPassedBin) {
  EXPECT_EQ(kf::LowPassFilter::lastPassedBin(44100), 92u);
  EXPECT_EQ(kf::LowPassFilter::lastPassedBin(48000), 85u);
  EXPECT_EQ(kf::LowPassFilter::lastPassedBin(22050), 185u);
}

TEST(LowPassFilter, TapsAreWindowedSamplingOfIdealResponse) {
  for (const unsigned rate : {22050u, 44100u, 48000u}) {
    const kf::LowPassFilter filter(rate);
    // Counts the passed bins on both sides of zero plus bin 0 itself: 2 × 92 + 1 = 185 at 44100
    // Hz.
    const int passBins = 2 * static_cast<int>(kf::LowPassFilter::lastPassedBin(rate)) + 1;
    std::vector<double> expected(kf::LowPassFilter::kTapCount);
    double sum = 0.0;
    for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
      // Centres the 161 taps on index 80, so n runs from -80 to 80 and the response is symmetric.
      const int n = i - 80;
      // The quotient of sines is 0/0 at n = 0; its limit there is passBins.
      const double ideal = n == 0 ? passBins
                                  : std::sin(std::numbers::pi * n * passBins / 2048.0) /
                                        std::sin(std::numbers::pi * n / 2048.0);
      // A Hamming window over the 161 taps: 0.08 at both ends and 1 at the centre.
      expected[i] = ideal * (0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / 160.0));
      sum += expected[i];
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Both sides are scaled to a sum of one, so the test does not depend on the scale in which
      // the filter stores its taps.
      EXPECT_NEAR(filter.taps()[i] / filter.gain(), expected[i] / sum, 1e-13)
          << rate << " tap " << i;
    }
  }
}

TEST(LowPassFilter, DecimatedOutputMatchesFullConvolution) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (const unsigned factor : {1u, 5u, 10u, 11u}) {
    // Not a multiple of the factor: the trailing partial group must not
    // reach the filter.
    std::vector<double> input(20000 + factor - 1);
    for (double& x : input) {
      x = uniform(random);
    }
    const kf::LowPassFilter filter(44100);
    const std::vector<double> fast = decimated(filter, input, factor);
    // Integer division drops the incomplete group: factor 10 has 20009 inputs, of which 20000 are
    // kept for 2000 outputs.
    const std::size_t kept = input.size() / factor * factor;
    ASSERT_EQ(fast.size(), input.size() / factor);
    for (std::size_t o = 0; o < fast.size(); ++o) {
      double sum = 0.0;
      for (int k = 0; k < 161; ++k) {
        // Signed, because the first outputs reach back before the signal: output 0 starts at -80.
        // Positions outside the kept inputs count as zero.
        const long at = static_cast<long>(o * factor) - 80 + k;
        if (at >= 0 && static_cast<std::size_t>(at) < kept) {
          // Each input is divided by the gain before the multiplication and the terms are added in
          // tap order, since another order would round differently and the comparison allows only
          // a few units in the last place.
          sum += filter.taps()[k] * (input[at] / filter.gain());
        }
      }
      ASSERT_DOUBLE_EQ(fast[o], sum) << "factor " << factor << " output " << o;
    }
  }
}

TEST(LowPassFilter, PassesBandAndStopsAboveIt) {
  const struct {
    double frequency;
    double minPeak;
    double maxPeak;
  } cases[] = {
      {100.0, 0.99, 1.01}, {1500.0, 0.99, 1.01}, {2600.0, 0.0, 0.01}, {8000.0, 0.0, 0.001}};
  for (const auto& c : cases) {
    std::vector<double> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      tone[i] = std::sin(2.0 * std::numbers::pi * c.frequency * static_cast<double>(i) / 44100.0);
    }
    // Factor 1 keeps every output, so the peak is the tone's amplitude.
    const double peak = middlePeak(decimated(kf::LowPassFilter(44100), tone, 1));
    // A band edge is pinned down by a passed tone at 1500 Hz, within 1% of its amplitude, and a
    // stopped one at 2600 Hz, below 1%.
    EXPECT_GE(peak, c.minPeak) << c.frequency;
    EXPECT_LE(peak, c.maxPeak) << c.frequency;
  }
}

TEST(ChromaKernel, BandsCoverTheirBinsAndSumToTheirFrequency) {
  // 4410 Hz is what 44100 Hz becomes after decimation by 10. With 16384-sample frames a bin is
  // about 0.27 Hz wide, so band 0, bins 119 to 124, spans about 32.0 to 33.4 Hz around its 32.70
  // Hz.
  const kf::ChromaKernel kernel(4410);
  EXPECT_EQ(kernel.firstBin(0), 119u);
  EXPECT_EQ(kernel.weights(0).size(), 6u);
  EXPECT_EQ(kernel.firstBin(71), 7165u);
  EXPECT_EQ(kernel.firstBin(71) + kernel.weights(71).size() - 1, 7514u);
  // One more than the last bin of the top band, since bins count from 0.
  EXPECT_EQ(kernel.binsUsed(), 7515u);
  for (unsigned band = 0; band < kf::kBands; ++band) {
    double sum = 0.0;
    for (const double weight : kernel.weights(band)) {
      EXPECT_GT(weight, 0.0);
      sum += weight;
    }
    // The tolerance is relative, because the sums grow from about 33 to 1976 across the bands.
    EXPECT_NEAR(sum, kf::bandFrequencies()[band], 1e-9 * sum) << band;
  }
  EXPECT_DOUBLE_EQ(kf::bandFrequencies()[0], 32.7031956625748);
  // Bands are a semitone apart: band 45 lies 45 semitones above band 0, at A = 440 Hz.
  EXPECT_DOUBLE_EQ(kf::bandFrequencies()[45], 440.0);
  EXPECT_DOUBLE_EQ(kf::highestFrequency(), 1975.5332050245);
}

// The count is the samples divided by the hop of 4096, rounded up: 4096 gives 1 and 4097 gives 2.
// A last frame may therefore run past the end of the signal.
TEST(Chromagram, OneFramePerHopStartingInsideTheSignal) {
  const struct {
    std::size_t samples;
    std::size_t frames;
  } cases[] = {{0, 0}, {1, 1}, {4096, 1}, {4097, 2}, {16384, 4}, {16385, 5}, {40960, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(kf::frameCount(c.samples), c.frames) << c.samples;
  }
}

// Only values that vanish in the arithmetic count as silence. The square of 1e-300 is too small
// for a double and becomes 0, while that of 1e-160, about 1e-320, is still a nonzero subnormal
// number.
TEST(KeyFinder, SilenceRuleHasNoEnergyThreshold) {
  const struct {
    double impulse;
    bool silent;
  } cases[] = {{0.0, true}, {1e-300, true}, {1e-160, false}, {1.0, false}};
  for (const auto& c : cases) {
    std::vector<double> samples(441000, 0.0);
    samples[220500] = c.impulse;
    const int key = keyOf(samples, 44100);
    if (c.silent) {
      EXPECT_EQ(key, kf::SILENCE) << c.impulse;
    } else {
      EXPECT_GE(key, 0) << c.impulse;
      EXPECT_LT(key, 24) << c.impulse;
    }
  }
}

TEST(KeyFinder, EmptyOrTooShortAudioIsSilence) {
  // Fewer samples than the decimation factor leave nothing to analyse.
  EXPECT_EQ(keyOf({}, 44100), kf::SILENCE);
  // Nine samples are one short of a group at factor 10, so even loud input leaves no decimated
  // sample.
  EXPECT_EQ(keyOf(std::vector<double>(9, 0.5), 44100), kf::SILENCE);
}

TEST(KeyFinder, CadencesGiveTheirKeys) {
  const key_signals::MusicalKey keys[] = {
      {0, false},  // C major
      {9, true},   // A minor
      {3, false},  // E-flat major
      {6, true},   // G-flat minor
      {7, false},  // G major
      {4, true},   // E minor
  };
  for (const unsigned rate : {22050u, 44100u, 48000u}) {
    for (const auto& key : keys) {
      EXPECT_EQ(keyOf(key_signals::chordProgression(key, 8.0, rate), rate),
                key_signals::keyCode(key))
          << "tonic " << key.tonicPitchClass << (key.minor ? " minor" : " major") << " at " << rate;
    }
  }
}

TEST(KeyFinder, RatesBeyondTheSharedFiltersAndKernelsStillWork) {
  // More distinct input and decimated rates than the shared tables keep:
  // the later ones are built for the call alone.
  const key_signals::MusicalKey cMajor{0, false};
  // Goes through 36 rates from 8000 to 19585 Hz. Each must give the same key, whether its tables
  // are shared or built for the call.
  for (unsigned rate = 8000; rate < 8000 + 36 * 331; rate += 331) {
    EXPECT_EQ(keyOf(key_signals::chordProgression(cMajor, 8.0, rate), rate), kf::C_MAJOR) << rate;
  }
}

TEST(KeyFinder, AudioShorterThanOneFrameStillHasAKey) {
  // One second at 44.1 kHz is well under one 16384-sample frame after decimation.
  const key_signals::MusicalKey cMajor{0, false};
  // One second holds only the first chord of the cadence, so the test asks for some key, not a
  // particular one.
  const int key = keyOf(key_signals::chordProgression(cMajor, 1.0, 44100), 44100);
  EXPECT_GE(key, 0);
  EXPECT_LT(key, 24);
}

TEST(KeyFinder, MixesChannelsToTheirMean) {
  const key_signals::MusicalKey aMinor{9, true};
  const std::vector<double> tone = key_signals::chordProgression(aMinor, 6.0, 44100);
  kf::AudioData stereo;
  stereo.setChannels(2);
  stereo.setFrameRate(44100);
  // The count covers the samples of all channels, not frames: two for each frame here.
  stereo.addToSampleCount(static_cast<unsigned>(2 * tone.size()));
  for (unsigned i = 0; i < tone.size(); ++i) {
    // Mean is the tone; the second channel alone would be silence.
    stereo.setSample(2 * i, 2.0 * tone[i]);
  }
  EXPECT_EQ(kf::KeyFinder().keyOfAudio(stereo), key_signals::keyCode(aMinor));

  for (unsigned i = 0; i < tone.size(); ++i) {
    // Only the second channel is written, so this relies on the first call leaving the audio
    // unchanged. Each frame now averages 2x and -2x to zero.
    stereo.setSample(2 * i + 1, -2.0 * tone[i]);
  }
  EXPECT_EQ(kf::KeyFinder().keyOfAudio(stereo), kf::SILENCE);
}

TEST(AudioData, RejectsInvalidValues) {
  kf::AudioData audio;
  EXPECT_THROW(audio.setChannels(0), kf::Exception);
  EXPECT_THROW(audio.setFrameRate(0), kf::Exception);
  audio.addToSampleCount(4);
  // With four samples the valid indices are 0 to 3, so 4 is the first one refused.
  EXPECT_THROW(audio.setSample(4, 0.0), kf::Exception);
  EXPECT_THROW(audio.getSample(4), kf::Exception);
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // Index 1 is valid, so the exception can only come from the value.
    EXPECT_THROW(audio.setSample(1, bad), kf::Exception);
  }
  audio.setSample(3, 0.25);
  EXPECT_EQ(audio.getSample(3), 0.25);
  EXPECT_EQ(audio.getSampleCount(), 4u);
}

// Audio lacking a rate or a channel count is an error, not silence. The last two checks use the
// same silent samples on both sides of the lowest usable rate, so only the rate decides between an
// exception and SILENCE.
TEST(KeyFinder, RejectsUnusableAudio) {
  kf::AudioData noRate;
  noRate.setChannels(1);
  EXPECT_THROW(kf::KeyFinder().keyOfAudio(noRate), kf::Exception);

  kf::AudioData noChannels;
  noChannels.setFrameRate(44100);
  EXPECT_THROW(kf::KeyFinder().keyOfAudio(noChannels), kf::Exception);

  EXPECT_THROW(keyOf(std::vector<double>(8000, 0.0), 4347), kf::Exception);
  EXPECT_EQ(keyOf(std::vector<double>(8000, 0.0), 4348), kf::SILENCE);
}

TEST(KeyFinder, OverflowInsideTheAnalysisIsAnError) {
  const std::vector<double> tone = key_signals::chordProgression({0, false}, 2.0, 44100);
  // The key at normal level is the reference: scaling by 1e100 must not change it.
  const int expected = keyOf(tone, 44100);
  const struct {
    double scale;
    bool overflows;
  } cases[] = {{1e100, false},
               {1e151, true},  // band values finite, their squares not
               {1e200, true},  // spectrum magnitudes overflow
               {1e307, true}};
  for (const auto& c : cases) {
    std::vector<double> loud(tone);
    for (double& x : loud) {
      // Even at 1e307 the samples stay finite, because the tone peaks below 0.8 and a double
      // reaches about 1.8e308. setSample therefore accepts them, and the exception has to come
      // from the analysis.
      x *= c.scale;
    }
    if (c.overflows) {
      EXPECT_THROW(keyOf(loud, 44100), kf::Exception) << c.scale;
    } else {
      EXPECT_EQ(keyOf(loud, 44100), expected) << c.scale;
    }
  }
}
