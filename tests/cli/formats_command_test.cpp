// `tonalyx` on the formats read through the analysis library's FFmpeg
// decoder, the tempo and the tags it reports, and what a folder search leaves
// out. The files are made here with the ffmpeg command; a format whose
// encoder that ffmpeg lacks is left out, and the whole test is skipped
// without the command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "command_run.h"
#include "temp_dir.h"

namespace {

using cli_test::jsonNumber;
using cli_test::lineFor;
using cli_test::lines;

using cli_test::CommandRun;

CommandRun tonalyx(const std::string& arguments) {
  return cli_test::runTonalyx(arguments, cli_test::StandardError::apart);
}

std::string shellOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    while (const std::size_t got = fread(chunk, 1, sizeof chunk, pipe)) {
      output.append(chunk, got);
    }
    pclose(pipe);
  }
  return output;
}

bool ffmpegCanEncode(const std::string& encoder) {
  static const std::string encoders = shellOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
  return encoders.find(" " + encoder + " ") != std::string::npos;
}

// Encodes `wav` into `target` with the tags given as ffmpeg metadata.
void encode(const std::string& wav, const std::string& target, const std::string& codecOptions,
            const std::string& metadata) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + cli_test::quoted(wav) +
                              " " + codecOptions + " " + metadata + " " + cli_test::quoted(target);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A metronome: a short decaying 1 kHz click on every beat.
std::vector<float> clickTrack(double bpm, double seconds, int rate) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
  const double period = 60.0 / bpm * rate;
  const int clickFrames = rate / 100;
  for (double beat = 0.0; beat < static_cast<double>(samples.size()); beat += period) {
    for (int i = 0; i < clickFrames; ++i) {
      const auto at = static_cast<std::size_t>(beat) + static_cast<std::size_t>(i);
      if (at < samples.size()) {
        samples[at] = static_cast<float>(0.8 * std::exp(-i / (clickFrames / 5.0)) *
                                         std::sin(2.0 * M_PI * 1000.0 * i / rate));
      }
    }
  }
  return samples;
}

// The text of the line's "tags" object, braces included.
std::string tagsObject(const std::string& line) {
  const auto at = line.find("\"tags\": {");
  if (at == std::string::npos) {
    return {};
  }
  const auto start = at + 8;
  return line.substr(start, line.find('}', start) - start + 1);
}

constexpr double kBpm = 120.0;
constexpr int kRate = 44100;

class FormatsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shellOutput("command -v ffmpeg").empty()) {
      GTEST_SKIP() << "the ffmpeg command is not installed";
    }
    clicks = dir.file("clicks.wav");
    test_support::writeSoundFile(clicks, clickTrack(kBpm, 16.0, kRate), 1, kRate,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  }

  test_support::TempDir dir;
  std::string clicks;
};

const std::string kMetadata =
    "-metadata title='Click Track' -metadata artist=Metronome -metadata album=Clicks "
    "-metadata album_artist='Various Artists' -metadata track=3/12 -metadata date=2021";

}  // namespace

// A folder of AAC and ALAC in M4A, WavPack and WMA: every file found,
// analysed, with its tempo and the tags it carries; other files skipped and
// counted.
TEST_F(FormatsCommand, FolderScanFindsTheFormatsWithTempoAndTags) {
  struct Format {
    const char* name;
    const char* encoder;
    const char* options;
    const char* codec;
    // ffmpeg writes an APEv2 album artist under a key of its own
    // ("album_artist", not "Album Artist"), which taggers do not read.
    bool albumArtist;
  };
  const Format formats[] = {{"aac.m4a", "aac", "-c:a aac -b:a 128k", "aac", true},
                            {"alac.m4a", "alac", "-c:a alac", "alac", true},
                            {"click.wv", "wavpack", "-c:a wavpack", "wavpack", false},
                            {"click.wma", "wmav2", "-c:a wmav2 -b:a 128k", "wma", true}};
  const std::filesystem::path music = dir.path() / "music";
  std::filesystem::create_directory(music);
  std::vector<const Format*> made;
  for (const Format& format : formats) {
    if (ffmpegCanEncode(format.encoder)) {
      encode(clicks, (music / format.name).string(), format.options, kMetadata);
      made.push_back(&format);
    }
  }
  if (made.empty()) {
    GTEST_SKIP() << "this ffmpeg has none of the encoders";
  }
  test_support::writeFileBytes((music / "cover.jpg").string(), "\xff\xd8\xff\xe0 not a picture");
  test_support::writeFileBytes((music / "notes.txt").string(), "liner notes");

  const CommandRun run = tonalyx("analyze --json --verbose " + cli_test::quoted(music.string()));
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(lines(run.output).size(), made.size()) << run.output;
  for (const Format* format : made) {
    const std::string line = lineFor(run.output, (music / format->name).string());
    ASSERT_FALSE(line.empty()) << format->name << "\n" << run.output;
    EXPECT_NEAR(jsonNumber(line, "bpm"), kBpm, kBpm * 0.02) << line;
    EXPECT_GT(jsonNumber(line, "bpm_confidence"), 0.5) << line;
    // The fields from before are all still there.
    for (const char* field : {"\"loudness_lufs\": ", "\"true_peak_dbtp\": ", "\"key_code\": "}) {
      EXPECT_NE(line.find(field), std::string::npos) << field << line;
    }
    EXPECT_EQ(tagsObject(line),
              std::string("{\"title\": \"Click Track\", \"artist\": \"Metronome\", \"album\": "
                          "\"Clicks\", ") +
                  (format->albumArtist ? "\"album_artist\": \"Various Artists\", " : "") +
                  "\"track\": \"3\", \"year\": \"2021\"}")
        << format->name << "\n"
        << line;
  }
  for (const char* other : {"cover.jpg", "notes.txt"}) {
    EXPECT_NE(run.errors.find("tonalyx: skipped " + (music / other).string() +
                              ": not an audio file name\n"),
              std::string::npos)
        << run.errors;
  }
  EXPECT_NE(run.errors.find("tonalyx: " + std::to_string(made.size()) +
                            " analysed, 0 failed, 2 skipped in "),
            std::string::npos)
      << run.errors;

  // `info` names the codec and shows the title, artist and album.
  const CommandRun info = tonalyx("info " + cli_test::quoted(music.string()));
  ASSERT_EQ(info.status, 0) << info.output << info.errors;
  for (const Format* format : made) {
    const std::string name = (music / format->name).string();
    const auto row = info.output.find(name + " ");
    ASSERT_NE(row, std::string::npos) << info.output;
    const std::string line = info.output.substr(row, info.output.find('\n', row) - row);
    for (const std::string& cell :
         {std::string("  ") + format->codec + "  ", std::string("  Click Track  "),
          std::string("  Metronome  "), std::string("  Clicks")}) {
      EXPECT_NE(line.find(cell), std::string::npos) << cell << "\n" << line;
    }
  }
  const CommandRun infoJson = tonalyx("info --json " + cli_test::quoted(music.string()));
  for (const Format* format : made) {
    const std::string line = lineFor(infoJson.output, (music / format->name).string());
    EXPECT_NE(line.find(std::string("\"peak_dbfs\": ")), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("\"codec\": \"") + format->codec +
                        "\", \"tags\": {\"title\": \"Click Track\""),
              std::string::npos)
        << line;
  }
}

// The tempo in the table with one decimal, in JSON to the library's
// precision; a range that leaves the beat out folds it in; no beat in
// silence.
TEST_F(FormatsCommand, TempoInTableAndJsonAndItsRange) {
  test_support::writeSoundFile(dir.file("silence.wav"), std::vector<float>(kRate * 6, 0.0f), 1,
                               kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const CommandRun json = tonalyx("analyze --json " + cli_test::quoted(dir.path().string()));
  ASSERT_EQ(json.status, 0) << json.output << json.errors;
  const std::string line = lineFor(json.output, clicks);
  EXPECT_NEAR(jsonNumber(line, "bpm"), kBpm, kBpm * 0.02) << line;
  const std::string silent = lineFor(json.output, dir.file("silence.wav"));
  EXPECT_NE(silent.find("\"bpm\": null, \"bpm_confidence\": 0, \"tags\": {}}"), std::string::npos)
      << silent;

  const CommandRun table = tonalyx("analyze " + cli_test::quoted(clicks));
  ASSERT_EQ(table.status, 0) << table.output;
  const auto header = lines(table.output).at(0);
  EXPECT_NE(header.find("  bpm  "), std::string::npos) << header;
  EXPECT_NE(header.find("  bpm_confidence"), std::string::npos) << header;
  char oneDecimal[32];
  std::snprintf(oneDecimal, sizeof oneDecimal, "  %.1f  ", jsonNumber(line, "bpm"));
  EXPECT_NE(lines(table.output).at(1).find(oneDecimal), std::string::npos) << table.output;

  const CommandRun faster =
      tonalyx("analyze --json --bpm-range 130-260 " + cli_test::quoted(clicks));
  ASSERT_EQ(faster.status, 0) << faster.errors;
  EXPECT_NEAR(jsonNumber(faster.output, "bpm"), 2 * kBpm, 2 * kBpm * 0.02) << faster.output;
}

// A known container whose codec cannot be decoded is named, in JSON and in
// the table, and fails the run.
TEST_F(FormatsCommand, UnsupportedCodecIsNamed) {
  if (!ffmpegCanEncode("aac")) {
    GTEST_SKIP() << "this ffmpeg has no AAC encoder";
  }
  const std::string m4a = dir.file("other.m4a");
  encode(clicks, m4a, "-c:a aac", "");
  // The sample entry and its decoder configuration retyped as those of a
  // codec FFmpeg has no decoder for.
  std::string bytes = test_support::readFileBytes(m4a);
  for (const auto& [from, to] : {std::pair{"mp4a", "mhm1"}, std::pair{"esds", "xsds"}}) {
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, to);
  }
  test_support::writeFileBytes(m4a, bytes);

  const CommandRun json = tonalyx("analyze --json " + cli_test::quoted(m4a));
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.output.find("\"error\": \"unsupported codec: mpegh_3d_audio\""), std::string::npos)
      << json.output;
  const CommandRun table = tonalyx("info " + cli_test::quoted(m4a));
  EXPECT_EQ(table.status, 1);
  EXPECT_NE(table.output.find("error: unsupported codec: mpegh_3d_audio\n"), std::string::npos)
      << table.output;
  EXPECT_NE(table.errors.find("tonalyx: 0 analysed, 1 failed, 0 skipped in "), std::string::npos)
      << table.errors;
}

// Everything a folder search leaves out is counted, and listed with the
// reason under --verbose.
TEST(FolderScan, ListsWhatItSkipsAndWhy) {
  test_support::TempDir dir;
  test_support::writeSoundFile(dir.file("song.wav"), test_support::sine(440, 0.5, 1.0, 22050), 1,
                               22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::filesystem::create_symlink(dir.file("song.wav"), dir.file("twin.wav"));
  std::filesystem::create_symlink(dir.file("gone.wav"), dir.file("dangling.wav"));
  ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  test_support::writeFileBytes(dir.file("readme.md"), "# songs");

  const std::string folder = cli_test::quoted(dir.path().string());
  const CommandRun quiet = tonalyx("info " + folder);
  EXPECT_EQ(quiet.status, 0) << quiet.errors;
  EXPECT_EQ(quiet.errors.find("skipped " + dir.path().string()), std::string::npos) << quiet.errors;
  EXPECT_NE(quiet.errors.find("tonalyx: 1 analysed, 0 failed, 4 skipped (--verbose lists them)"),
            std::string::npos)
      << quiet.errors;

  const CommandRun verbose = tonalyx("info --verbose " + folder);
  EXPECT_EQ(verbose.status, 0) << verbose.errors;
  struct Skip {
    const char* name;
    std::string reason;
  };
  for (const Skip& skip :
       {Skip{"dangling.wav", "no such file or directory"}, Skip{"pipe.wav", "not a regular file"},
        Skip{"readme.md", "not an audio file name"},
        Skip{"twin.wav", "the same file as " + dir.file("song.wav")}}) {
    EXPECT_NE(
        verbose.errors.find("tonalyx: skipped " + dir.file(skip.name) + ": " + skip.reason + "\n"),
        std::string::npos)
        << skip.name << "\n"
        << verbose.errors;
  }
  EXPECT_NE(verbose.errors.find("tonalyx: 1 analysed, 0 failed, 4 skipped in "), std::string::npos)
      << verbose.errors;

  // `tags`, which ends with lines of its own, still says how many it skipped.
  const CommandRun tags = tonalyx("tags " + folder);
  EXPECT_NE(tags.errors.find("tonalyx: 4 files skipped in the folders (--verbose lists them)\n"),
            std::string::npos)
      << tags.errors;
}
