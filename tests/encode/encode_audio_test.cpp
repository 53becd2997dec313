#include "encode/encode_audio.h"

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio_fixtures.h"
#include "child_process.h"
#include "encode/mp3_encoder.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFileBytes;
using test_support::writeFileBytes;
using Messages = std::vector<std::string>;

// Decoded audio as the MP3 decoder would hand it over.
tonalyx::DecodedAudio decodedAudio(const std::vector<float>& interleaved, std::uint32_t channels,
                                   std::uint32_t sampleRate) {
  tonalyx::DecodedAudio audio;
  audio.samples.reset(static_cast<float*>(std::malloc(interleaved.size() * sizeof(float))));
  std::copy(interleaved.begin(), interleaved.end(), audio.samples.get());
  audio.channels = channels;
  audio.sampleRate = sampleRate;
  audio.frames = interleaved.size() / channels;
  return audio;
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The encode step seen from outside: records what reaches it and answers
// with fixed bytes (or a failure).
struct RecordingEncoder {
  explicit RecordingEncoder(std::optional<std::vector<unsigned char>> bytes)
      : answer(std::move(bytes)) {}

  std::optional<std::vector<unsigned char>> answer;
  std::vector<float> received;
  std::uint32_t receivedRate = 0;

  tonalyx::MonoMp3Encoder encoder() {
    return [this](std::span<const float> kept, std::uint32_t rate) {
      received.assign(kept.begin(), kept.end());
      receivedRate = rate;
      return answer;
    };
  }
};

// 8000 Hz stereo, 900 frames. Both channels carry a quiet 0.01 with sound at
// frames 100 (0.5) and 200 (exactly the threshold); frames 300 to 399 are
// loud but opposite on the two channels, and frames 500 to 599 are loud but
// negative only: neither of them is sound.
std::vector<float> workedExample() {
  std::vector<float> interleaved(1800, 0.01f);
  auto setFrame = [&](std::size_t frame, float left, float right) {
    interleaved[2 * frame] = left;
    interleaved[2 * frame + 1] = right;
  };
  setFrame(100, 0.5f, 0.5f);
  setFrame(200, 0.02f, 0.02f);
  for (std::size_t frame = 300; frame < 400; ++frame) {
    setFrame(frame, 0.9f, -0.9f);
  }
  for (std::size_t frame = 500; frame < 600; ++frame) {
    setFrame(frame, -0.8f, -0.8f);
  }
  return interleaved;
}

// Runs the rewrite on a file that holds a known old content.
class RewriteTrimmedMonoTest : public ::testing::Test {
 protected:
  static constexpr const char* kOldContent = "the old recording";

  void SetUp() override { writeFileBytes(path, kOldContent); }

  int rewrite(tonalyx::DecodedAudio audio, const tonalyx::MonoMp3Encoder& encoder) const {
    return tonalyx::rewriteTrimmedMono(path.c_str(), std::move(audio), encoder);
  }

  test_support::TempDir dir;
  std::string path = dir.file("take.mp3");
};

TEST_F(RewriteTrimmedMonoTest, EncoderReceivesTheKeptMonoRange) {
  test_support::LogCapture log;
  RecordingEncoder encode{bytesOf("new stream")};

  EXPECT_EQ(rewrite(decodedAudio(workedExample(), 2, 8000), encode.encoder()), 0);

  // S = 20, E = 201, T = 560: K = 741 samples from frame 20 on.
  std::vector<float> expected(741, 0.01f);
  expected[80] = 0.5f;
  expected[180] = 0.02f;
  std::fill(expected.begin() + 280, expected.begin() + 380, 0.0f);
  std::fill(expected.begin() + 480, expected.begin() + 580, -0.8f);
  EXPECT_EQ(encode.received, expected);
  EXPECT_EQ(encode.receivedRate, 8000u);
  EXPECT_EQ(readFileBytes(path), "new stream");
  EXPECT_EQ(log.messages(), Messages{});
}

// Another program saves the file while it is being encoded: its new content
// stays, and the call fails as a file it cannot write.
TEST_F(RewriteTrimmedMonoTest, AFileChangedWhileItIsEncodedIsLeftAsTheOtherProgramWroteIt) {
  test_support::LogCapture log;
  struct stat asRead {};
  ASSERT_EQ(::stat(path.c_str(), &asRead), 0);
  const std::string theirs = "a take saved meanwhile by another program";
  const tonalyx::MonoMp3Encoder encoder = [&](std::span<const float>, std::uint32_t) {
    writeFileBytes(path, theirs);
    return std::optional<std::vector<unsigned char>>{bytesOf("new stream")};
  };

  EXPECT_EQ(tonalyx::rewriteTrimmedMono(path.c_str(), decodedAudio(workedExample(), 2, 8000),
                                        encoder, &asRead),
            1);
  EXPECT_EQ(readFileBytes(path), theirs);
  EXPECT_EQ(log.messages(), Messages{"failed to open output file\n"});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary is left beside the file";
}

TEST_F(RewriteTrimmedMonoTest, EncoderFailureLeavesTheFile) {
  test_support::LogCapture log;
  RecordingEncoder encode{std::nullopt};

  EXPECT_EQ(rewrite(decodedAudio(workedExample(), 2, 8000), encode.encoder()), 1);
  EXPECT_EQ(readFileBytes(path), kOldContent);
  // The encoder sends its own message; nothing is added to it.
  EXPECT_EQ(log.messages(), Messages{});
}

TEST_F(RewriteTrimmedMonoTest, KeptRangeLongerThanTheBufferFails) {
  // About 530 s at 48 kHz, all of it kept (sound at both ends): more than
  // 2 MiB at 32 kbit/s.
  std::vector<float> mono(530 * 48000, 0.0f);
  mono.front() = 0.5f;
  mono.back() = 0.5f;
  test_support::LogCapture log;
  const auto realEncoder = [](std::span<const float> kept, std::uint32_t rate) {
    return tonalyx::encodeMonoMp3(kept, rate);
  };

  EXPECT_EQ(rewrite(decodedAudio(mono, 1, 48000), realEncoder), 1);
  EXPECT_EQ(log.messages(), Messages{"encoding failed\n"});
  EXPECT_EQ(readFileBytes(path), kOldContent);
}

// A full disk, as far as the child can tell: no file may grow past 4 KiB.
TEST_F(RewriteTrimmedMonoTest, FailedWriteKeepsTheOriginal) {
  const int status = encode_test::runInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 2;
    }
    test_support::LogCapture log;
    RecordingEncoder encode{std::vector<unsigned char>(64 * 1024, 0xff)};
    if (rewrite(decodedAudio(workedExample(), 2, 8000), encode.encoder()) != 1) {
      return 3;
    }
    return log.messages() == Messages{"failed to open output file\n"} ? 0 : 4;
  });
  EXPECT_EQ(status, 0) << "2: no limit, 3: not reported as failure, 4: wrong messages";
  EXPECT_EQ(readFileBytes(path), kOldContent);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// What one call with every sample gives, as LAME is configured for this
// file: the encoded bytes, and how many of them the flush added.
struct OneCallStream {
  std::vector<unsigned char> bytes;
  std::size_t flushed = 0;
};

OneCallStream encodeInOneCall(const std::vector<float>& mono, int sampleRate) {
  lame_global_flags* lame = lame_init();
  lame_set_errorf(lame, [](const char*, va_list) {});
  lame_set_debugf(lame, [](const char*, va_list) {});
  lame_set_msgf(lame, [](const char*, va_list) {});
  lame_set_in_samplerate(lame, sampleRate);
  lame_set_num_channels(lame, 1);
  lame_set_out_samplerate(lame, 48000);
  lame_set_brate(lame, 32);
  lame_set_mode(lame, MONO);
  lame_set_quality(lame, 5);
  OneCallStream stream;
  stream.bytes.resize(tonalyx::kEncodeBufferBytes);
  const int capacity = static_cast<int>(stream.bytes.size());
  int size = -1;
  if (lame_init_params(lame) >= 0) {
    const int written = lame_encode_buffer_ieee_float(
        lame, mono.data(), nullptr, static_cast<int>(mono.size()), stream.bytes.data(), capacity);
    const int flushed =
        written < 0 ? -1
                    : lame_encode_flush(lame, stream.bytes.data() + written, capacity - written);
    if (flushed >= 0) {
      size = written + flushed;
      stream.flushed = static_cast<std::size_t>(flushed);
    }
  }
  lame_close(lame);
  stream.bytes.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  return stream;
}

// The encoder feeds LAME in slices to save memory; the stream must be the
// one a single call gives, at the rates that resample and the one that
// does not.
TEST(Mp3EncoderTest, SameStreamAsOneCallWithEverySample) {
  for (const int rate : {22050, 44100, 48000}) {
    const std::vector<float> tone = test_support::sine(330.0, 0.4, 2.5, rate);
    const std::vector<unsigned char> expected = encodeInOneCall(tone, rate).bytes;
    ASSERT_FALSE(expected.empty()) << rate;
    EXPECT_EQ(tonalyx::encodeMonoMp3(tone, static_cast<std::uint32_t>(rate)), expected) << rate;
  }
}

// Around the edge of the buffer. A buffer filled to the last byte by the
// samples leaves no room for the flush (and must not be handed to LAME as
// an empty one, which it would take for "unlimited").
TEST(Mp3EncoderTest, StreamMustFitTheBuffer) {
  const std::vector<float> tone = test_support::sine(330.0, 0.4, 2.5, 44100);
  const OneCallStream whole = encodeInOneCall(tone, 44100);
  ASSERT_GT(whole.flushed, 0u);
  const std::size_t encoded = whole.bytes.size() - whole.flushed;
  struct Case {
    std::size_t bufferBytes;
    Messages messages;
  };
  const Case cases[] = {{encoded - 1, {"encoding failed\n"}},
                        {encoded, {"flush failed\n"}},
                        {whole.bytes.size() - 1, {"flush failed\n"}},
                        {whole.bytes.size(), {}}};
  for (const Case& c : cases) {
    test_support::LogCapture log;
    const auto result = tonalyx::encodeMonoMp3(tone, 44100, c.bufferBytes);
    EXPECT_EQ(result.has_value(), c.messages.empty()) << c.bufferBytes;
    EXPECT_EQ(log.messages(), c.messages) << c.bufferBytes;
    if (result) {
      EXPECT_EQ(*result, whole.bytes);
    }
  }
}

// Through the export, with real MP3 files.

struct DecodedFile {
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t frames = 0;
  float peak = 0.0f;
};

std::optional<DecodedFile> decodeFile(const std::string& path) {
  DecodedFile file;
  float* samples = decodeAudio(path.c_str(), &file.channels, &file.sampleRate, &file.frames);
  if (samples == nullptr) {
    return std::nullopt;
  }
  const std::span<const float> all{samples, std::size_t{file.frames} * file.channels};
  for (const float sample : all) {
    file.peak = std::max(file.peak, std::abs(sample));
  }
  freeAudio(samples);
  return file;
}

// 0.5 s of silence, 1 s of a tone, 0.5 s of silence, stereo at 44.1 kHz.
std::vector<float> toneBetweenSilences() {
  std::vector<float> stereo(44100, 0.0f);
  const std::vector<float> tone = test_support::sine(440.0, 0.5, 1.0, 44100, 2);
  stereo.insert(stereo.end(), tone.begin(), tone.end());
  stereo.insert(stereo.end(), 44100, 0.0f);
  return stereo;
}

TEST(EncodeAudioTest, RewritesAnyNameAsTrimmedMono48k) {
  for (const char* name : {"take.mp3", "take.wav"}) {
    test_support::TempDir dir;
    const std::string path = dir.file(name);
    test_support::writeMp3(path, toneBetweenSilences(), 2, 44100);
    test_support::LogCapture log;

    ASSERT_EQ(encodeAudio(path.c_str()), 0) << name;
    EXPECT_EQ(log.messages(), Messages{}) << name;

    // decodeAudio goes by the extension, so the result is read under an MP3 name.
    fs::copy_file(path, dir.file("again.mp3"));
    const std::optional<DecodedFile> result = decodeFile(dir.file("again.mp3"));
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(result->channels, 1u);
    EXPECT_EQ(result->sampleRate, 48000u);
    // The tone plus 10 ms before and 70 ms after it, and the encoder's own
    // delay and padding (a few frames of 1152 samples).
    const double seconds = result->frames / 48000.0;
    EXPECT_GT(seconds, 1.075) << name;
    EXPECT_LT(seconds, 1.15) << name;
    EXPECT_NEAR(result->peak, 0.5f, 0.05f) << name;
  }
}

TEST(EncodeAudioTest, FilesThatAreNotMp3AreNotFound) {
  test_support::TempDir dir;
  const std::string wav = dir.file("take.mp3");
  test_support::writeSoundFile(wav, test_support::sine(440.0, 0.5, 0.5, 44100, 2), 2, 44100,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string wavBytes = readFileBytes(wav);

  for (const std::string& path : {wav, dir.file("missing.mp3")}) {
    test_support::LogCapture log;
    EXPECT_EQ(encodeAudio(path.c_str()), 1) << path;
    EXPECT_EQ(log.messages(), Messages{"file not found\n"}) << path;
  }
  EXPECT_EQ(readFileBytes(wav), wavBytes);
  EXPECT_FALSE(fs::exists(dir.file("missing.mp3")));
}

// Decoding and encoding work, writing does not: run as a user without write
// access (root would write anyway).
TEST(EncodeAudioTest, ReadOnlyFileStaysUnchanged) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  test_support::writeMp3(path, toneBetweenSilences(), 2, 44100);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string original = readFileBytes(path);

  const int status = encode_test::runInChild([&] {
    if (!encode_test::dropPrivileges()) {
      return 2;
    }
    test_support::LogCapture log;
    if (encodeAudio(path.c_str()) != 1) {
      return 3;
    }
    return log.messages() == Messages{"failed to open output file\n"} ? 0 : 4;
  });
  EXPECT_EQ(status, 0) << "2: cannot drop privileges, 3: not a failure, 4: wrong messages";
  EXPECT_EQ(readFileBytes(path), original);
}

}  // namespace
