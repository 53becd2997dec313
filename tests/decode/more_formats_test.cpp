// The formats decoded through FFmpeg, checked against the ffmpeg command's
// own decode of files it wrote in the test.
#include <gtest/gtest.h>
#include <taglib/mp4file.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "audio_fixtures.h"
#include "decode/open_by_content.h"
#include "ffmpeg_fixtures.h"
#include "temp_dir.h"

namespace {

using tonalyx::AudioCodec;
using tonalyx::ChannelRole;
using tonalyx::OpenFailure;

constexpr int kRate = 44100;
// Not a whole number of codec frames, so that padding shows.
constexpr std::size_t kFrames = 66150 + 17;

struct FormatCase {
  const char* name;
  const char* fileName;
  std::vector<std::string> codecOptions;
  AudioCodec codec;
  // Whether the file states its exact length (lossless formats, and MP4's
  // edit list), so that delay and padding are left out.
  bool exactLength;
};

const FormatCase kFormats[] = {
    {"AacInM4a", "tone.m4a", {"-c:a", "aac", "-b:a", "192k"}, AudioCodec::Aac, true},
    {"AlacInM4a", "tone.m4a", {"-c:a", "alac"}, AudioCodec::Alac, true},
    {"WavPack", "tone.wv", {"-c:a", "wavpack"}, AudioCodec::WavPack, true},
    {"Wma", "tone.wma", {"-c:a", "wmav2", "-b:a", "192k"}, AudioCodec::Wma, false},
    // Raw AAC frames: nothing states the encoder's delay, and the frame sync
    // must not be taken for MP3's.
    {"AacInAdts",
     "tone.aac",
     {"-c:a", "aac", "-b:a", "192k", "-f", "adts"},
     AudioCodec::Aac,
     false},
    // Named .mp3 on purpose: the content decides, not the name.
    {"AacNamedMp3", "tone.mp3", {"-c:a", "aac", "-f", "ipod"}, AudioCodec::Aac, true},
};

std::vector<float> readAll(tonalyx::BlockReader& reader) {
  std::vector<float> samples;
  std::vector<float> block(4096 * reader.channels());
  while (!reader.ended()) {
    const std::size_t got = reader.read(block.data(), 4096);
    samples.insert(samples.end(), block.begin(), block.begin() + got * reader.channels());
  }
  EXPECT_FALSE(reader.failed());
  return samples;
}

class MoreFormats : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    if (!ffmpeg_fixtures::available("ffmpeg")) {
      GTEST_SKIP() << "the ffmpeg command is not installed";
    }
  }
  // A stereo tone with a different level on each channel, encoded.
  std::string encodedTone(const std::vector<std::string>& options, const char* fileName) {
    std::vector<float> tone = test_support::sine(997.0, 0.5, 1.0, kRate, 2);
    tone.resize(kFrames * 2, 0.25f);
    for (std::size_t i = 0; i < tone.size(); i += 2) {
      tone[i + 1] *= 0.5f;
    }
    const std::string wav = dir_.file("source.wav");
    test_support::writeSoundFile(wav, tone, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string target = dir_.file(fileName);
    ffmpeg_fixtures::encode(wav, target, options);
    return target;
  }
  test_support::TempDir dir_;
};

TEST_P(MoreFormats, DecodesTheSamplesFfmpegDecodesWithoutDelayOrPadding) {
  const FormatCase& format = GetParam();
  const std::string path = encodedTone(format.codecOptions, format.fileName);
  tonalyx::OpenedByContent opened = tonalyx::openAudioByContent(path.c_str());
  ASSERT_EQ(opened.failure, OpenFailure::None);
  EXPECT_EQ(opened.codec, format.codec);
  EXPECT_EQ(opened.reader->channels(), 2u);
  EXPECT_EQ(opened.reader->sampleRate(), static_cast<std::uint32_t>(kRate));

  const std::vector<float> ours = readAll(*opened.reader);
  const std::vector<float> theirs = ffmpeg_fixtures::decode(path);
  if (format.exactLength) {
    // What the file states: the source's length, or for MP4 the length of
    // the edit list the muxer wrote, which may end a few frames short of it.
    const std::size_t stated =
        format.codec == AudioCodec::Aac ? ffmpeg_fixtures::statedFrames(path) : kFrames;
    EXPECT_EQ(ours.size(), stated * 2);
    EXPECT_NEAR(static_cast<double>(stated), static_cast<double>(kFrames), 64.0);
  } else {
    EXPECT_EQ(ours.size(), theirs.size());
  }
  // The command decodes MP4 padding at the end, which we leave out; the
  // frames both give are the same.
  ASSERT_LE(ours.size(), theirs.size());
  float worst = 0.0f;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
  }
  EXPECT_LE(worst, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MoreFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// FFmpeg gives a Musepack stream with the decoder's delay of 481 frames
// before it and padding after; the stream header states both.
TEST_F(MoreFormats, MusepackLeavesOutTheDelayAndPaddingItsHeaderStates) {
  if (!ffmpeg_fixtures::available("mpcenc")) {
    GTEST_SKIP() << "the mpcenc command is not installed";
  }
  encodedTone({"-c:a", "pcm_s16le"}, "tone.wav");
  const std::string path = dir_.file("tone.mpc");
  ffmpeg_fixtures::encodeMusepack(dir_.file("tone.wav"), path);
  tonalyx::OpenedByContent opened = tonalyx::openAudioByContent(path.c_str());
  ASSERT_EQ(opened.failure, OpenFailure::None);
  EXPECT_EQ(opened.codec, AudioCodec::Musepack);

  const std::vector<float> ours = readAll(*opened.reader);
  const std::vector<float> theirs = ffmpeg_fixtures::decode(path);
  EXPECT_EQ(ours.size(), kFrames * 2);
  constexpr std::size_t kDelay = 481 * 2;
  ASSERT_LE(ours.size() + kDelay, theirs.size());
  float worst = 0.0f;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    worst = std::max(worst, std::fabs(ours[i] - theirs[i + kDelay]));
  }
  EXPECT_LE(worst, 1e-6f);
}

// An MP4 without an edit list, as older encoders wrote them, states its
// delay and padding in the iTunes gapless information instead.
TEST_F(MoreFormats, AacWithoutEditListFollowsItunesGaplessInformation) {
  const std::string path = encodedTone({"-c:a", "aac", "-use_editlist", "0"}, "tone.m4a");
  tonalyx::OpenedByContent opened = tonalyx::openAudioByContent(path.c_str());
  ASSERT_EQ(opened.failure, OpenFailure::None);
  const std::vector<float> untrimmed = readAll(*opened.reader);
  constexpr std::size_t kDelay = 1024;  // the encoder's priming
  ASSERT_GE(untrimmed.size(), (kFrames + kDelay) * 2);

  {
    TagLib::MP4::File file(path.c_str());
    char gapless[64];
    std::snprintf(gapless, sizeof gapless, " 00000000 %08zX %08zX %016zX", kDelay,
                  untrimmed.size() / 2 - kDelay - kFrames, kFrames);
    file.tag()->setItem("----:com.apple.iTunes:iTunSMPB", TagLib::StringList(gapless));
    ASSERT_TRUE(file.save());
  }
  opened = tonalyx::openAudioByContent(path.c_str());
  ASSERT_EQ(opened.failure, OpenFailure::None);
  const std::vector<float> trimmed = readAll(*opened.reader);
  ASSERT_EQ(trimmed.size(), kFrames * 2);
  EXPECT_TRUE(std::equal(trimmed.begin(), trimmed.end(), untrimmed.begin() + kDelay * 2));
}

class MoreFormatFaults : public MoreFormats {};

TEST_F(MoreFormatFaults, UndecodableCodecInMp4IsNamed) {
  std::string bytes =
      test_support::readFileBytes(encodedTone({"-c:a", "aac", "-b:a", "128k"}, "tone.m4a"));
  // The sample entry now announces MPEG-H 3D audio, which FFmpeg cannot
  // decode, and its AAC decoder configuration is hidden.
  for (const auto& [from, to] : {std::pair{"mp4a", "mhm1"}, std::pair{"esds", "xsds"}}) {
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, to);
  }
  const std::string path = dir_.file("mpegh.m4a");
  test_support::writeFileBytes(path, bytes);

  const tonalyx::OpenedByContent opened = tonalyx::openAudioByContent(path.c_str());
  EXPECT_EQ(opened.failure, OpenFailure::UnsupportedCodec);
  EXPECT_EQ(opened.codecDetail, "mpegh_3d_audio");
  EXPECT_EQ(opened.reader, nullptr);
}

TEST_F(MoreFormatFaults, Mp4WithoutAudioIsNotAudio) {
  const std::string path = dir_.file("video.mp4");
  ASSERT_EQ(ffmpeg_fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "color=size=32x32:duration=0.2", "-c:v", "mpeg4", path}),
            0);
  EXPECT_EQ(tonalyx::openAudioByContent(path.c_str()).failure, OpenFailure::NotAudio);
}

// Half a file is not measured as if it were the whole: the reader fails,
// which the analysis reports as damaged audio.
TEST_F(MoreFormatFaults, CutShortFileFailsPartWay) {
  std::string bytes = test_support::readFileBytes(encodedTone({"-c:a", "wavpack"}, "tone.wv"));
  bytes.resize(bytes.size() / 2);
  const std::string path = dir_.file("half.wv");
  test_support::writeFileBytes(path, bytes);
  tonalyx::OpenedByContent opened = tonalyx::openAudioByContent(path.c_str());
  ASSERT_EQ(opened.failure, OpenFailure::None);
  std::vector<float> block(4096 * 2);
  std::size_t frames = 0;
  while (!opened.reader->ended()) {
    frames += opened.reader->read(block.data(), 4096);
  }
  EXPECT_TRUE(opened.reader->failed());
  EXPECT_LT(frames, kFrames);
}

TEST_F(MoreFormatFaults, SurroundLayoutGivesEachChannelItsRole) {
  const std::string wav = dir_.file("six.wav");
  test_support::writeSoundFile(wav, test_support::sine(440.0, 0.3, 0.5, 48000, 6), 6, 48000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string path = dir_.file("six.m4a");
  ffmpeg_fixtures::encode(wav, path, {"-c:a", "aac", "-channel_layout", "5.1"});
  const tonalyx::OpenedByContent opened = tonalyx::openAudioByContent(path.c_str());
  ASSERT_EQ(opened.failure, OpenFailure::None);
  const std::vector<ChannelRole> expected = {ChannelRole::Front,    ChannelRole::Front,
                                             ChannelRole::Front,    ChannelRole::LowFrequency,
                                             ChannelRole::Surround, ChannelRole::Surround};
  EXPECT_EQ(opened.reader->channelRoles(), expected);
}

}  // namespace
