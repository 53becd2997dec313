/*
 * Shared helpers for the analysis tests: they make the input audio, run the library on a file and
 * compare what comes back. Analysis results travel as owning handles, and the measures are read
 * through getter pointers, so one loop can cover them all. The libsndfile reader gives samples
 * decoded apart from the library, for a reference meter to measure. The Opus helper patches a
 * finished file in place, so it must run before that file is analysed.
 */
#include "api_fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "chord_synth.h"
#include "ogg_fixtures.h"
#include "temp_dir.h"

namespace api_test {

Result analyzeFile(const std::string& path, const tlx_options* options) {
  tlx_result* result = nullptr;
  const tlx_status status = tlx_analyze_file(path.c_str(), options, &result);
  // EXPECT records the failure but carries on, so a caller must check the returned handle before
  // reading from it.
  EXPECT_EQ(status, TLX_OK) << path << ": " << tlx_status_message(status);
  return Result(result);
}

double valueOf(const tlx_result* result, Getter getter) {
  double value = 0.0;
  return getter(result, &value) ? value : std::numeric_limits<double>::quiet_NaN();
}

void expectSameFields(const tlx_result* a, const tlx_result* b) {
  EXPECT_EQ(tlx_result_channels(a), tlx_result_channels(b));
  EXPECT_EQ(tlx_result_sample_rate(a), tlx_result_sample_rate(b));
  EXPECT_EQ(tlx_result_frames(a), tlx_result_frames(b));
  for (const Getter getter : {&tlx_result_sample_peak, &tlx_result_true_peak,
                              &tlx_result_integrated_loudness, &tlx_result_max_momentary_loudness,
                              &tlx_result_max_short_term_loudness, &tlx_result_loudness_range}) {
    const double x = valueOf(a, getter);
    const double y = valueOf(b, getter);
    // NaN never equals itself, so a measure that both results lack needs its own test to count as
    // a match.
    EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << x << " against " << y;
  }
  int codeA = -1;
  int codeB = -1;
  double confidenceA = 0.0;
  double confidenceB = 0.0;
  EXPECT_EQ(tlx_result_key(a, &codeA, &confidenceA), tlx_result_key(b, &codeB, &confidenceB));
  EXPECT_EQ(codeA, codeB);
  EXPECT_EQ(confidenceA, confidenceB);
  const double* blocksA = nullptr;
  const double* blocksB = nullptr;
  std::size_t countA = 0;
  std::size_t countB = 0;
  EXPECT_EQ(tlx_result_gating_blocks(a, &blocksA, &countA),
            tlx_result_gating_blocks(b, &blocksB, &countB));
  // The loop below indexes both arrays with one count, so unequal counts must stop here. ASSERT
  // leaves only this function; the calling test runs on.
  ASSERT_EQ(countA, countB);
  for (std::size_t i = 0; i < countA; ++i) {
    ASSERT_EQ(blocksA[i], blocksB[i]) << "block " << i;
  }
}

std::vector<float> readWithSndfile(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    throw std::runtime_error("libsndfile cannot open " + path);
  }
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::vector<float> samples;
  std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
  sf_count_t got = 0;
  while ((got = sf_readf_float(file, block.data(), 4096)) > 0) {
    // The last read is usually short, so only the frames received are copied: 100 stereo frames
    // append 200 floats, not the whole block.
    samples.insert(samples.end(), block.begin(),
                   block.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
  }
  sf_close(file);
  return samples;
}

std::vector<float> musicInCMajor(int sampleRate, int channels, double seconds) {
  const std::vector<double> mono =
      key_signals::chordProgression({0, false}, seconds, static_cast<unsigned>(sampleRate));
  double peak = 0.0;
  for (const double value : mono) {
    peak = std::max(peak, std::abs(value));
  }
  const double scale = 0.7 / peak;
  std::vector<float> interleaved;
  interleaved.reserve(mono.size() * static_cast<std::size_t>(channels));
  for (const double value : mono) {
    for (int channel = 0; channel < channels; ++channel) {
      // Only the second channel is lowered, to a peak of about 0.495 against 0.7; mono stays at
      // full gain.
      const double gain = channel == 1 ? 0.7071 : 1.0;
      interleaved.push_back(static_cast<float>(value * scale * gain));
    }
  }
  return interleaved;
}

void setOpusHeaderGain(const std::string& path, double decibels) {
  std::string bytes = test_support::readFileBytes(path);
  const std::size_t segments = static_cast<unsigned char>(bytes.at(26));
  // An Ogg page header is 27 bytes plus a table of one byte per segment, so with one segment the
  // packet starts at byte 28.
  const std::size_t packet = 27 + segments;
  if (bytes.compare(packet, 8, "OpusHead") != 0) {
    throw std::runtime_error("no Opus header in " + path);
  }
  // For -6 dB this is -1536, or 0xFA00 as unsigned, stored low byte first as 00 FA.
  const auto gain = static_cast<std::int16_t>(std::lround(decibels * 256.0));
  bytes[packet + 16] = static_cast<char>(static_cast<std::uint16_t>(gain) & 0xFF);
  bytes[packet + 17] = static_cast<char>(static_cast<std::uint16_t>(gain) >> 8);
  // The checksum covers the gain bytes, so it is renewed after they change.
  test_support::refreshOggPageChecksum(bytes, 0);
  test_support::writeFileBytes(path, bytes);
}

}  // namespace api_test
