// Channels are weighted by what they carry: a 5.1 file's surrounds count
// 1.41 times, its LFE channel not at all, wherever they sit in the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "decode/channel_roles.h"
#include "decode/wav_decoder.h"
#include "loudness/loudness_meter.h"
#include "temp_dir.h"
#include "test_signals.h"

namespace {

using tonalyx::ChannelRole;
constexpr auto F = ChannelRole::Front;
constexpr auto S = ChannelRole::Surround;
constexpr auto L = ChannelRole::LowFrequency;

constexpr int kRate = 48000;
constexpr int kChannels = 6;

// Ten seconds of a -20 dBFS 1 kHz tone in channel `loud` only.
std::vector<float> toneInChannel(int loud) {
  const auto mono = loudness_test::toneSegments(kRate, 1, {{-20.0, 10.0}});
  std::vector<float> frames(mono.size() * kChannels, 0.0f);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    frames[i * kChannels + static_cast<std::size_t>(loud)] = mono[i];
  }
  return frames;
}

std::optional<double> loudnessOf(const std::vector<float>& frames,
                                 const std::vector<ChannelRole>& roles) {
  tonalyx::LoudnessMeter statistics;
  statistics.prepare(kRate, kChannels, tonalyx::LoudnessMeter::Mode::standards, roles);
  statistics.addInterleaved(frames.data(), kChannels,
                            static_cast<std::uint32_t>(frames.size() / kChannels));
  return statistics.integratedLoudness();
}

TEST(ChannelWeighting, FollowsTheRolesNotTheIndex) {
  // The WAVE and FLAC order of 5.1: L R C LFE Ls Rs.
  const std::vector<ChannelRole> roles = {F, F, F, L, S, S};
  const auto front = loudnessOf(toneInChannel(0), roles);
  ASSERT_TRUE(front);
  EXPECT_NEAR(*loudnessOf(toneInChannel(5), roles), *front + 10.0 * std::log10(1.41), 0.01);
  EXPECT_NEAR(*loudnessOf(toneInChannel(4), roles), *front + 10.0 * std::log10(1.41), 0.01);
  EXPECT_FALSE(loudnessOf(toneInChannel(3), roles)) << "the LFE channel counted";
  // With no layout known, channels 3 and 4 are taken for the surrounds.
  EXPECT_NEAR(*loudnessOf(toneInChannel(3), {}), *front + 10.0 * std::log10(1.41), 0.01);
  EXPECT_NEAR(*loudnessOf(toneInChannel(5), {}), *front, 0.01);
}

TEST(ChannelWeighting, FormatsFixTheirOwnOrders) {
  EXPECT_EQ(tonalyx::flacChannelRoles(6), (std::vector<ChannelRole>{F, F, F, L, S, S}));
  EXPECT_EQ(tonalyx::vorbisChannelRoles(6), (std::vector<ChannelRole>{F, F, F, S, S, L}));
  EXPECT_EQ(tonalyx::vorbisChannelRoles(2), (std::vector<ChannelRole>{F, F}));
  EXPECT_TRUE(tonalyx::flacChannelRoles(9).empty());
  EXPECT_TRUE(tonalyx::vorbisChannelRoles(0).empty());
}

struct WavLayoutCase {
  const char* name;
  std::uint32_t mask;  // 0: a plain WAV that states no layout
  std::vector<ChannelRole> roles;
};

// Little-endian bytes of `value`.
std::string little(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) {
    bytes += static_cast<char>(value >> (8 * i));
  }
  return bytes;
}

// A 16-bit PCM WAV of 100 ms of silence; WAVE_FORMAT_EXTENSIBLE with the
// given channel mask, or plain PCM for mask 0.
std::string wavBytes(std::uint32_t mask) {
  const int blockAlign = kChannels * 2;
  std::string fmt = little(mask == 0 ? 1 : 0xFFFE, 2) + little(kChannels, 2) + little(kRate, 4) +
                    little(kRate * blockAlign, 4) + little(blockAlign, 2) + little(16, 2);
  if (mask != 0) {
    // The extension: valid bits, the mask, and the PCM sub-format's GUID.
    fmt += little(22, 2) + little(16, 2) + little(mask, 4) + little(1, 4) + little(0, 2) +
           little(0x10, 2) + std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
  }
  const std::string data(static_cast<std::size_t>(blockAlign) * kRate / 10, '\0');
  const std::string body =
      "WAVEfmt " + little(fmt.size(), 4) + fmt + "data" + little(data.size(), 4) + data;
  return "RIFF" + little(body.size(), 4) + body;
}

class WavLayouts : public testing::TestWithParam<WavLayoutCase> {};

TEST_P(WavLayouts, ComeFromTheChannelMask) {
  const WavLayoutCase& c = GetParam();
  test_support::TempDir dir;
  const std::string path = dir.file("surround.wav");
  std::ofstream(path, std::ios::binary) << wavBytes(c.mask);
  const auto reader = tonalyx::openWavReader(path.c_str());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->channelRoles(), c.roles);
}

// Mask bits: FL 0x1, FR 0x2, FC 0x4, LFE 0x8, BL 0x10, BR 0x20, BC 0x100,
// SL 0x200, SR 0x400, TC 0x800.
INSTANTIATE_TEST_SUITE_P(
    Masks, WavLayouts,
    testing::Values(WavLayoutCase{"FivePointOne", 0x3F, {F, F, F, L, S, S}},
                    WavLayoutCase{"FivePointOneSide", 0x60F, {F, F, F, L, S, S}},
                    WavLayoutCase{"QuadBackCentreTop", 0x933, {F, F, S, S, S, F}},
                    WavLayoutCase{"NoMask", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
