// WAV-family files whose header says one thing and whose content another:
// each must fail with "open wav error\n" rather than decode what is there.
#include <gtest/gtest.h>

#include <cstring>

#include "audio_fixtures.h"
#include "decoded_samples.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

using test_support::LogCapture;
using test_support::TempDir;

// Makes a sound file through a temporary folder and returns its bytes, ready for patching. The
// container comes from format, not from the .wav name, so AIFF, RF64 and Wave64 bytes are made
// here too. At 8000 Hz, frames / 8000.0 seconds of tone gives the wanted frame count: 1000 frames
// are 0.125 s.
std::string soundFileBytes(int format, int frames = 1000, int channels = 1) {
  TempDir dir;
  const std::string path = dir.file("x.wav");
  test_support::writeSoundFile(path, test_support::sine(440, 0.5, frames / 8000.0, 8000, channels),
                               channels, 8000, format);
  return test_support::readFileBytes(path);
}

// Offset of the first occurrence of a chunk id; fails the test when absent.
std::size_t chunkAt(const std::string& bytes, std::string_view id) {
  const std::size_t at = bytes.find(id);
  EXPECT_NE(at, std::string::npos) << id;
  return at;
}

// Overwrites size bytes in place, highest byte first, so the file keeps its length and all later
// offsets stay valid. 1001 (0x3E9) in 4 bytes becomes 00 00 03 E9.
void putBigEndian(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
  }
}

// The same with the lowest byte first, as RIFF-style files store numbers: 2000 (0x7D0) in 4 bytes
// becomes D0 07 00 00.
void putLittleEndian(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
}

struct Damage {
  std::string name;
  std::string bytes;
};

// Writes each case under a .wav name and expects a null result and exactly one message. The trace
// names the failing case, since all of them share these checks.
void expectEachRejected(const std::vector<Damage>& cases) {
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir.file("damaged.wav");
    test_support::writeFileBytes(path, bytes);
    LogCapture log;
    // Starting from 7 instead of 0 shows whether a failed decode wrote to the frame count, which
    // must still be 7 afterwards.
    uint32_t channels = 7, rate = 7, frames = 7;
    test_support::DecodedSamples samples(decodeAudio(path.c_str(), &channels, &rate, &frames));
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"open wav error\n"});
    EXPECT_EQ(frames, 7u);
  }
}

TEST(DamagedWav, HeaderCutBeforeTheDataSizeIsComplete) {
  const std::string wav = soundFileBytes(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::size_t data = chunkAt(wav, "data");
  std::vector<Damage> cases;
  // A chunk header is a 4-byte id and a 4-byte size. The cuts run from just before the id (data),
  // through id without size (data + 4), to a size that lacks its last byte (data + 7).
  for (const std::size_t cut : {data, data + 2, data + 4, data + 6, data + 7}) {
    cases.push_back({"cut after " + std::to_string(cut) + " bytes", wav.substr(0, cut)});
  }
  expectEachRejected(cases);
}

// COMM: id, size, channels (2), frames (4), sample size (2), rate (10).
constexpr std::size_t kCommFrames = 10;
// The fields before the rate add up to 4 + 4 + 2 + 4 + 2 = 16 bytes.
constexpr std::size_t kCommRate = 16;

TEST(DamagedWav, AiffAnnouncingMoreFramesThanItsSoundDataHolds) {
  std::vector<Damage> cases;
  // The formats store 2, 4 and 1 bytes per sample, so the frame count has to be weighed against
  // the sound data at each of these widths.
  for (const int format : {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_FLOAT,
                           SF_FORMAT_AIFF | SF_FORMAT_ULAW}) {
    std::string bytes = soundFileBytes(format, 1000, 2);
    // The file was written with 1000 frames, so the header is wrong by a single frame, the
    // smallest possible excess.
    putBigEndian(bytes, chunkAt(bytes, "COMM") + kCommFrames, 1001, 4);
    cases.push_back({"format " + std::to_string(format), bytes});
  }
  expectEachRejected(cases);
}

TEST(DamagedWav, AiffWithAnUnusableSampleRate) {
  const std::string aiff = soundFileBytes(SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  // The exponent is biased by 0x3FFF: for 2^40 Hz, 0x4027 - 0x3FFF = 40. Every value below is
  // built with an explicit length of 10, because its zero bytes would otherwise end the string
  // early.
  const std::size_t rate = chunkAt(aiff, "COMM") + kCommRate;
  // 80-bit extended floats: sign and exponent, then the 64-bit mantissa.
  const std::vector<std::pair<std::string, std::string>> rates = {
      {"zero", std::string(10, '\0')},
      {"minus 8000", std::string("\xC0\x0B\xFA\0\0\0\0\0\0\0", 10)},
      {"one half", std::string("\x3F\xFE\x80\0\0\0\0\0\0\0", 10)},
      {"infinite", std::string("\x7F\xFF\x00\0\0\0\0\0\0\0", 10)},
      {"not a number", std::string("\x7F\xFF\xC0\0\0\0\0\0\0\0", 10)},
      {"2^40 Hz", std::string("\x40\x27\x80\0\0\0\0\0\0\0", 10)},
  };
  std::vector<Damage> cases;
  for (const auto& [name, value] : rates) {
    std::string bytes = aiff;
    bytes.replace(rate, value.size(), value);
    cases.push_back({name, bytes});
  }
  expectEachRejected(cases);

  // The same file with its own rate still decodes.
  TempDir dir;
  // This shows that the failures above come from the patched rate and not from AIFF content under
  // a .wav name.
  test_support::writeFileBytes(dir.file("good.wav"), aiff);
  uint32_t decodedRate = 0;
  test_support::DecodedSamples samples(
      decodeAudio(dir.file("good.wav").c_str(), nullptr, &decodedRate, nullptr));
  EXPECT_NE(samples, nullptr);
  EXPECT_EQ(decodedRate, 8000u);
}

std::string mpegInWav(std::uint16_t formatTag) {
  TempDir dir;
  test_support::writeMp3(dir.file("x.mp3"), test_support::sine(440, 0.5, 0.3, 44100), 1, 44100);
  return test_support::mpegInWavBytes(test_support::readFileBytes(dir.file("x.mp3")), formatTag);
}

// The MPEG data is real and only wrapped in a WAV, so the refusal does not depend on damaged
// audio. Both format tags have to be caught.
TEST(DamagedWav, MpegInsideAWavIsRefused) {
  expectEachRejected({{"MPEG", mpegInWav(0x50)}, {"MPEG layer 3", mpegInWav(0x55)}});
}

TEST(DamagedWav, SizesThatWouldWrapAroundAreComparedWithTheFile) {
  std::vector<Damage> cases;
  {
    // In RF64 the 64-bit sizes live in the ds64 chunk, and 0xFFFFFFFF in the data chunk's own
    // 32-bit field refers the reader to them. The data size sits 4 + 4 + 8 = 16 bytes into ds64.
    std::string rf64 = soundFileBytes(SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    // ds64: id, size, RIFF size (8), data size (8), sample count (8).
    putLittleEndian(rf64, chunkAt(rf64, "ds64") + 16, ~std::uint64_t{0} - 79, 8);
    putLittleEndian(rf64, chunkAt(rf64, "data") + 4, 0xFFFFFFFF, 4);
    cases.push_back({"RF64 data of 2^64 - 80 bytes", rf64});
  }
  {
    // The data chunk's own size is honest, the ds64 size (which libsndfile
    // goes by) is not.
    std::string rf64 = soundFileBytes(SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    // 1000 mono frames of 16 bits are 2000 bytes, which is what the data chunk says, against
    // 1000000 in ds64.
    putLittleEndian(rf64, chunkAt(rf64, "ds64") + 16, 1000000, 8);
    putLittleEndian(rf64, chunkAt(rf64, "data") + 4, 2000, 4);
    cases.push_back({"RF64 whose ds64 announces more than its data chunk", rf64});
  }
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  // kMax - 7 is 2^64 - 8, so adding even 8 bytes of offset wraps round to 0 and would look small
  // enough to fit. 2^63 turns negative when held in a signed 64-bit integer.
  for (const std::uint64_t size : {kMax - 7, kMax - 50, std::uint64_t{1} << 63}) {
    std::string w64 = soundFileBytes(SF_FORMAT_W64 | SF_FORMAT_PCM_16);
    // The data GUID starts with "data"; its 64-bit size follows the GUID.
    putLittleEndian(w64, chunkAt(w64, "data") + 16, size, 8);
    cases.push_back({"Wave64 data chunk of " + std::to_string(size) + " bytes", w64});
  }
  expectEachRejected(cases);
}

}  // namespace
