// Agreement with the broadcast test signals and with an independent
// implementation of the same standard, within the tenth of an LU that
// users compare loudness figures to.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "loudness/loudness_meter.h"
#include "test_signals.h"

namespace {

using loudness_test::Segment;

float meterReading(int rate, int channels, const std::vector<float>& samples) {
  tonalyx::LoudnessMeter meter;
  meter.prepare(rate, channels, tonalyx::LoudnessMeter::Mode::quantisedFromStart);
  const auto frames =
      static_cast<std::uint32_t>(samples.size() / static_cast<std::size_t>(channels));
  for (std::uint32_t offset = 0; offset < frames; offset += 2048) {
    meter.addInterleaved(samples.data() + std::size_t{offset} * static_cast<std::size_t>(channels),
                         static_cast<std::uint32_t>(channels), std::min(2048u, frames - offset));
  }
  return static_cast<float>(meter.integratedLoudness().value_or(-300.0));
}

struct ToneCase {
  const char* name;
  int channels;
  std::vector<double> channelGains;  // dB, one per channel; empty: 0 dB everywhere
  std::vector<Segment> segments;
  double expected;
};

// The minimum-requirement programmes: 1 kHz tones at the given levels.
const ToneCase kToneCases[] = {
    {"stereo -23 dBFS", 2, {}, {{-23, 20}}, -23.0},
    {"stereo -33 dBFS", 2, {}, {{-33, 20}}, -33.0},
    {"-36/-23/-36", 2, {}, {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
    {"-72/-36/-23/-36/-72", 2, {}, {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0},
    {"-26/-20/-26", 2, {}, {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
    {"five channels", 5, {-28, -28, -24, -30, -30}, {{0, 20}}, -23.0},
};

TEST(ReferenceSignals, MinimumRequirementTonesReadTheirExpectedLoudness) {
  for (const int rate : {48000, 44100}) {
    for (const ToneCase& c : kToneCases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << rate << " Hz");
      std::vector<float> samples = loudness_test::toneSegments(rate, c.channels, c.segments);
      if (!c.channelGains.empty()) {
        std::vector<double> gains;
        for (const double db : c.channelGains) {
          gains.push_back(std::pow(10.0, db / 20.0));
        }
        samples = loudness_test::scaled(std::move(samples), gains);
      }
      EXPECT_NEAR(meterReading(rate, c.channels, samples), c.expected, 0.1);
    }
  }
}

struct Ebur128Deleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

double ebur128Reading(int rate, int channels, const std::vector<float>& samples) {
  std::unique_ptr<ebur128_state, Ebur128Deleter> state(ebur128_init(
      static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I));
  // Weight by index as the meter does: 3 and 4 are surrounds, the rest 1.0.
  for (int c = 0; c < channels; ++c) {
    ebur128_set_channel(state.get(), static_cast<unsigned>(c),
                        (c == 3 || c == 4) ? EBUR128_LEFT_SURROUND : EBUR128_CENTER);
  }
  ebur128_add_frames_float(state.get(), samples.data(),
                           samples.size() / static_cast<std::size_t>(channels));
  double loudness = 0.0;
  ebur128_loudness_global(state.get(), &loudness);
  return loudness;
}

TEST(ReferenceSignals, AgreesWithAnIndependentMeterOnVariedProgramme) {
  struct Case {
    int rate;
    int channels;
    std::uint32_t seed;
  };
  // Rates far below 44100 are left out: there the two meters derive their
  // filters differently near the Nyquist frequency, which alone moves
  // programme with much treble by about 0.05 LU.
  for (const Case& c :
       {Case{44100, 2, 1}, Case{48000, 1, 2}, Case{44100, 6, 3}, Case{96000, 2, 4}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    const std::vector<float> samples =
        loudness_test::variedProgramme(c.rate, c.channels, 60.0, c.seed);
    const double expected = ebur128Reading(c.rate, c.channels, samples);
    ASSERT_GT(expected, -50.0);
    EXPECT_NEAR(meterReading(c.rate, c.channels, samples), expected, 0.1);
  }
}

}  // namespace
