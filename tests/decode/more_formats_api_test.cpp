// The formats decoded through FFmpeg and the tags files carry, as a host of
// the analysis library sees them.
#include <gtest/gtest.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include <cctype>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "api_fixtures.h"
#include "audio_fixtures.h"
#include "ffmpeg_fixtures.h"
#include "temp_dir.h"
#include "tonalyx/analysis.h"

namespace {

using api_test::Options;
using api_test::Result;

// A failure is recorded without stopping the test, because an ASSERT cannot be used in a function
// that returns a value. The Result is then empty unless the call filled it, so callers check it
// before reading from it.
Result analyze(const std::string& path, const tlx_options* options = nullptr) {
  tlx_result* result = nullptr;
  const tlx_status status = tlx_analyze_file(path.c_str(), options, &result);
  EXPECT_EQ(status, TLX_OK) << path << ": " << tlx_last_error_message();
  return Result(result);
}

double loudnessOf(const tlx_result* result) {
  // Starting from NAN makes later comparisons fail if the call leaves the value unset, since NAN
  // equals nothing and is near nothing.
  double lufs = NAN;
  EXPECT_EQ(tlx_result_integrated_loudness(result, &lufs), 1);
  return lufs;
}

struct EncodedFormat {
  const char* name;
  const char* fileName;
  std::vector<std::string> codecOptions;
  const char* codec;
  bool musepack = false;  // written by mpcenc, not ffmpeg
};

// The Aac and Alac rows share a file name but expect different codecs, so the extension alone
// cannot give the answer. Musepack has no options because mpcenc is run with fixed arguments.
const EncodedFormat kFormats[] = {
    {"Aac", "tone.m4a", {"-c:a", "aac", "-b:a", "256k"}, "aac"},
    {"Alac", "tone.m4a", {"-c:a", "alac"}, "alac"},
    {"WavPack", "tone.wv", {"-c:a", "wavpack"}, "wavpack"},
    {"Wma", "tone.wma", {"-c:a", "wmav2", "-b:a", "256k"}, "wma"},
    {"Mp3", "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}, "mp3"},
    {"Flac", "tone.flac", {"-c:a", "flac"}, "flac"},
    {"Musepack", "tone.mpc", {}, "musepack", true},
};

class MoreFormatsApi : public ::testing::TestWithParam<EncodedFormat> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test goes on without its source
    // WAV.
    if (!ffmpeg_fixtures::available("ffmpeg")) {
      GTEST_SKIP() << "the ffmpeg command is not installed";
    }
    if (GetParam().musepack && !ffmpeg_fixtures::available("mpcenc")) {
      GTEST_SKIP() << "the mpcenc command is not installed";
    }
    // 16-bit, which every encoder here takes.
    test_support::writeSoundFile(wav_, test_support::sine(997.0, 0.25, 5.0, 44100, 2), 2, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  }
  std::string encoded(const EncodedFormat& format) {
    const std::string path = dir_.file(format.fileName);
    if (format.musepack) {
      ffmpeg_fixtures::encodeMusepack(wav_, path);
    } else {
      ffmpeg_fixtures::encode(wav_, path, format.codecOptions);
    }
    return path;
  }
  // Must stay declared before wav_, whose initializer calls it; members are initialized in the
  // order of declaration.
  test_support::TempDir dir_;
  std::string wav_ = dir_.file("tone.wav");
};

TEST_P(MoreFormatsApi, LoudnessOfAToneIsTheWavs) {
  const EncodedFormat& format = GetParam();
  const Result wav = analyze(wav_);
  const Result coded = analyze(encoded(format));
  ASSERT_TRUE(wav && coded);
  EXPECT_STREQ(tlx_result_codec(coded.get()), format.codec);
  // The WAV is measured by the same library, so this compares two decodes of one tone and needs no
  // absolute figure. The margin leaves room for what the lossy codecs change.
  EXPECT_NEAR(loudnessOf(coded.get()), loudnessOf(wav.get()), 0.05);
}

// Every field, written the way taggers write it in each format.
void tagFile(const std::string& path) {
  TagLib::FileRef file(path.c_str());
  ASSERT_FALSE(file.isNull()) << path;
  TagLib::PropertyMap properties;
  // TagLib reads a plain char string as Latin-1 unless told otherwise, so without the UTF8
  // argument the accented letters would be stored garbled.
  properties.insert("TITLE", TagLib::String("Nuit étoilée", TagLib::String::UTF8));
  properties.insert("ARTIST", TagLib::String("Ärzte", TagLib::String::UTF8));
  properties.insert("ALBUM", TagLib::String("Live"));
  properties.insert("ALBUMARTIST", TagLib::String("Various"));
  properties.insert("TRACKNUMBER", TagLib::String("3/12"));
  properties.insert("DISCNUMBER", TagLib::String("2/2"));
  properties.insert("DATE", TagLib::String("2019-05-01"));
  properties.insert("BPM", TagLib::String("128"));
  // Kept apart from the common properties because MP4 and ASF files get them under names of their
  // own.
  const std::vector<std::pair<const char*, const char*>> extras = {
      {"REPLAYGAIN_TRACK_GAIN", "-6.20 dB"},
      {"REPLAYGAIN_TRACK_PEAK", "0.988553"},
      {"REPLAYGAIN_ALBUM_GAIN", "-5.10 dB"},
      {"REPLAYGAIN_ALBUM_PEAK", "1.000000"},
      {"INITIALKEY", "Am"}};
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file.file())) {
    // setProperties replaces the properties a file holds, so the extras are added after it.
    file.file()->setProperties(properties);
    for (const auto& [name, value] : extras) {
      std::string lower = name;
      for (char& c : lower) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      // REPLAYGAIN_TRACK_GAIN becomes the freeform item
      // ----:com.apple.iTunes:replaygain_track_gain.
      mp4->tag()->setItem("----:com.apple.iTunes:" + lower, TagLib::StringList(value));
    }
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file.file())) {
    file.file()->setProperties(properties);
    for (const auto& [name, value] : extras) {
      // Only the key has a different name here; the ReplayGain fields keep theirs. The conversion
      // to std::string makes this compare text rather than pointers.
      const TagLib::String key = std::string(name) == "INITIALKEY" ? "WM/InitialKey" : name;
      asf->tag()->setAttribute(key, TagLib::ASF::Attribute(TagLib::String(value)));
    }
  } else {
    for (const auto& [name, value] : extras) {
      properties.insert(name, TagLib::String(value));
    }
    file.file()->setProperties(properties);
  }
  ASSERT_TRUE(file.save()) << path;
}

TEST_P(MoreFormatsApi, ReadsTheTagsTheFileCarries) {
  const std::string path = encoded(GetParam());
  tagFile(path);
  const Result result = analyze(path);
  ASSERT_TRUE(result);
  // Most values come back as written, but numbers and dates are reduced: 3/12 gives track 3, 2/2
  // gives disc 2 and 2019-05-01 gives the year 2019.
  const std::vector<std::pair<tlx_tag, const char*>> expected = {
      {TLX_TAG_TITLE, "Nuit étoilée"},
      {TLX_TAG_ARTIST, "Ärzte"},
      {TLX_TAG_ALBUM, "Live"},
      {TLX_TAG_ALBUM_ARTIST, "Various"},
      {TLX_TAG_TRACK_NUMBER, "3"},
      {TLX_TAG_DISC_NUMBER, "2"},
      {TLX_TAG_YEAR, "2019"},
      {TLX_TAG_REPLAYGAIN_TRACK_GAIN, "-6.20 dB"},
      {TLX_TAG_REPLAYGAIN_TRACK_PEAK, "0.988553"},
      {TLX_TAG_REPLAYGAIN_ALBUM_GAIN, "-5.10 dB"},
      {TLX_TAG_REPLAYGAIN_ALBUM_PEAK, "1.000000"},
      {TLX_TAG_KEY, "Am"},
      {TLX_TAG_BPM, "128"},
  };
  for (const auto& [tag, text] : expected) {
    const char* read = tlx_result_tag(result.get(), tag);
    // An absent tag is shown as (none), which matches no expected text and so still fails.
    EXPECT_STREQ(read != nullptr ? read : "(none)", text) << "tag " << tag;
  }

  const Options noTags(tlx_options_new());
  // The same tagged file is read again, so a null title comes from the option and not from a
  // missing tag.
  tlx_options_set_read_tags(noTags.get(), 0);
  const Result untagged = analyze(path, noTags.get());
  EXPECT_EQ(tlx_result_tag(untagged.get(), TLX_TAG_TITLE), nullptr);
}

TEST_P(MoreFormatsApi, AFileWithoutTagsHasNone) {
  const Result result = analyze(encoded(GetParam()));
  ASSERT_TRUE(result);
  // Steps through the numeric values, so a tag is covered only if its enumerator lies between
  // these two.
  for (int tag = TLX_TAG_TITLE; tag <= TLX_TAG_BPM; ++tag) {
    EXPECT_EQ(tlx_result_tag(result.get(), static_cast<tlx_tag>(tag)), nullptr) << "tag " << tag;
  }
  EXPECT_EQ(tlx_result_tag(result.get(), static_cast<tlx_tag>(99)), nullptr);
}

// Each row's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits or underscores. The instantiation also covers the TEST_P below it.
INSTANTIATE_TEST_SUITE_P(Formats, MoreFormatsApi, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Each analysis has decoders of its own: threads reading the same files at
// once get the same figures as one thread alone.
TEST_P(MoreFormatsApi, ThreadsAnalysingAtOnceAgree) {
  const std::string path = encoded(GetParam());
  tagFile(path);
  const Result alone = analyze(path);
  ASSERT_TRUE(alone);
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, so the references held by the threads stay
  // valid. Each thread writes only its own element, which needs no lock.
  std::vector<Result> results(4);
  for (Result& result : results) {
    threads.emplace_back([&result, &path] {
      tlx_result* made = nullptr;
      // A failure in a thread just leaves its Result empty; the main thread reports it after the
      // join.
      if (tlx_analyze_file(path.c_str(), nullptr, &made) == TLX_OK) {
        result.reset(made);
      }
    });
  }
  for (std::thread& thread : threads) {
    // Joining makes the results visible to this thread and keeps path alive for as long as the
    // others use it.
    thread.join();
  }
  for (const Result& result : results) {
    ASSERT_TRUE(result);
    EXPECT_EQ(tlx_result_frames(result.get()), tlx_result_frames(alone.get()));
    // Compared exactly, without a margin: the same file must give the same double whichever thread
    // measures it.
    EXPECT_EQ(loudnessOf(result.get()), loudnessOf(alone.get()));
    EXPECT_STREQ(tlx_result_tag(result.get(), TLX_TAG_TITLE),
                 tlx_result_tag(alone.get(), TLX_TAG_TITLE));
  }
}

TEST(MoreFormatsApiFaults, UnsupportedCodecIsReportedByName) {
  if (!ffmpeg_fixtures::available("ffmpeg")) {
    GTEST_SKIP() << "the ffmpeg command is not installed";
  }
  test_support::TempDir dir;
  const std::string wav = dir.file("tone.wav");
  test_support::writeSoundFile(wav, test_support::sine(440.0, 0.25, 1.0, 44100, 1), 1, 44100,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string m4a = dir.file("tone.m4a");
  ffmpeg_fixtures::encode(wav, m4a, {"-c:a", "aac"});
  std::string bytes = test_support::readFileBytes(m4a);
  // Renames the AAC sample entry to one for MPEG-H audio and hides the box with the AAC
  // configuration. Each replacement has four characters like the original, so box sizes and
  // offsets stay correct. If a name were not found, replace would throw and fail the test.
  for (const auto& [from, to] : {std::pair{"mp4a", "mhm1"}, std::pair{"esds", "xsds"}}) {
    bytes.replace(bytes.find(from), 4, to);
  }
  test_support::writeFileBytes(m4a, bytes);

  tlx_result* result = nullptr;
  EXPECT_EQ(tlx_analyze_file(m4a.c_str(), nullptr, &result), TLX_UNSUPPORTED_CODEC);
  // The pointer started as null, so this checks that a failed analysis hands out no result to
  // free.
  EXPECT_EQ(result, nullptr);
  EXPECT_STREQ(tlx_last_error_message(), "unsupported codec: mpegh_3d_audio");

  // Another failure has no detail; a success clears the message.
  EXPECT_EQ(tlx_analyze_file(dir.file("missing.m4a").c_str(), nullptr, &result), TLX_NOT_FOUND);
  EXPECT_STREQ(tlx_last_error_message(), "file not found");
  const Result fine = analyze(wav);
  EXPECT_STREQ(tlx_last_error_message(), "");
}

}  // namespace
