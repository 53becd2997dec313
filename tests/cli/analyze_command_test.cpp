// `tonalyx analyze` run as a user would: its values against the library's
// exports and a reference loudness meter, JSON Lines for any file name,
// resuming, inputs and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "chord_synth.h"
#include "command_run.h"
#include "decoded_samples.h"
#include "ebur128_reference.h"
#include "temp_dir.h"
#include "tonalyx.h"
#include "tonalyx/analysis.h"

namespace {

using cli_test::jsonNumber;
using cli_test::lineFor;
using cli_test::lines;

using cli_test::CommandRun;
using cli_test::quoted;

// Standard output only: the progress line goes to standard error.
CommandRun tonalyx(const std::string& arguments) {
  return cli_test::runTonalyx(arguments, cli_test::StandardError::discarded);
}

// Only a name ending in exactly ".mp3" is written as MP3; every other name becomes a 16-bit WAV.
void writeMusic(const std::string& path, key_signals::MusicalKey key, double seconds, int rate,
                int channels) {
  const auto mono = key_signals::chordProgression(key, seconds, static_cast<unsigned>(rate));
  // Stereo is the same signal in both channels. Any count other than 2 gets the mono samples, so
  // channels has to be 1 or 2.
  const auto samples =
      channels == 2 ? key_signals::toStereo(mono, mono) : key_signals::toFloat(mono);
  if (path.ends_with(".mp3")) {
    test_support::writeMp3(path, samples, channels, rate);
  } else {
    test_support::writeSoundFile(path, samples, channels, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  }
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class AnalyzeCommand : public ::testing::Test {
 protected:
  test_support::TempDir dir;
};

}  // namespace

// Layout and key as the exports give them; loudness by the standards, as a
// reference meter measures the same samples; MP3 peaks from the decoder's
// floats, within a 16-bit step of the exports' samples.
TEST_F(AnalyzeCommand, ValuesAgreeWithTheExportsAndAReferenceMeterOnACorpus) {
  // The corpus mixes WAV and MP3, mono and stereo, and four sample rates, with one file too short
  // for a loudness block and one that is silent.
  writeMusic(dir.file("c.wav"), {0, false}, 6.0, 44100, 2);
  writeMusic(dir.file("e.mp3"), {4, true}, 5.0, 48000, 2);
  writeMusic(dir.file("low.wav"), {7, false}, 3.0, 8000, 1);
  writeMusic(dir.file("short.mp3"), {9, true}, 0.3, 22050, 1);
  test_support::writeSoundFile(dir.file("silent.wav"), std::vector<float>(44100, 0.0f), 1, 44100,
                               SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  // The same limit goes to the tool and to detectKey, so both judge the key from the same stretch
  // of music. At 2 seconds it cuts into the three longer music files.
  for (const std::uint32_t maxSeconds : {0U, 2U}) {
    const CommandRun run = tonalyx("analyze --json --jobs=2 --max-seconds " +
                                   std::to_string(maxSeconds) + " " + quoted(dir.path().string()));
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(lines(run.output).size(), 5U) << run.output;
    for (const char* name : {"c.wav", "e.mp3", "low.wav", "short.mp3", "silent.wav"}) {
      const std::string path = dir.file(name);
      const std::string line = lineFor(run.output, path);
      std::uint32_t channels = 0;
      std::uint32_t rate = 0;
      std::uint32_t frames = 0;
      const test_support::DecodedSamples samples(
          decodeAudio(path.c_str(), &channels, &rate, &frames));
      ASSERT_TRUE(samples) << name;
      // The braces widen frames before the multiplication, so the product is not limited to 32
      // bits.
      const std::vector<float> decoded(samples.get(),
                                       samples.get() + std::size_t{frames} * channels);
      // One peak over all channels together, since the samples are interleaved.
      float peak = 0.0f;
      for (const float sample : decoded) {
        peak = std::max(peak, std::fabs(sample));
      }
      const double lufs = measure_test::measureWithEbur128(decoded, static_cast<int>(rate),
                                                           static_cast<int>(channels))
                              .integrated;
      const int key = detectKey(path.c_str(), maxSeconds);

      // The comma ends the number, so an expected 1 does not match a 16, nor a rate of 8000 an
      // 80000.
      EXPECT_NE(line.find("\"channels\": " + std::to_string(channels) + ","), std::string::npos)
          << line;
      EXPECT_NE(line.find("\"sample_rate\": " + std::to_string(rate) + ","), std::string::npos)
          << line;
      EXPECT_NE(line.find("\"frames\": " + std::to_string(frames) + ","), std::string::npos)
          << line;
      // The logarithm of a zero peak is minus infinity, so silence is expected to give no number
      // instead. A peak of 0.5 would be about -6.02 dBFS.
      if (peak > 0.0f) {
        EXPECT_NEAR(jsonNumber(line, "peak_dbfs"), 20.0 * std::log10(peak), 0.01) << line;
      } else {
        EXPECT_TRUE(std::isnan(jsonNumber(line, "peak_dbfs"))) << line;
      }
      if (std::isfinite(lufs)) {
        // The reference keeps its high-pass numerator at 1, 2, 1 at every
        // rate, so its passband gain climbs as the rate falls (+0.2 dB at
        // 8 kHz); ours keeps the 48 kHz filter's. From 44.1 kHz up the two
        // agree to a few thousandths of a LU.
        const double tolerance = rate >= 44100 ? 0.02 : 0.25;
        EXPECT_NEAR(jsonNumber(line, "loudness_lufs"), lufs, tolerance) << line;
      } else {
        // Shorter than one 400 ms block, or silent: nothing to gate.
        EXPECT_TRUE(std::isnan(jsonNumber(line, "loudness_lufs"))) << line;
      }
      EXPECT_NE(line.find("\"key_code\": " + std::to_string(key) + ","), std::string::npos)
          << line << " " << maxSeconds;
    }
  }
  // `key` alone decodes only the opening seconds, as detectKey does.
  const CommandRun keys = tonalyx("key --json --max-seconds=1 " + quoted(dir.path().string()));
  ASSERT_EQ(keys.status, 0) << keys.output;
  for (const char* name : {"c.wav", "e.mp3", "low.wav", "short.mp3", "silent.wav"}) {
    const std::string path = dir.file(name);
    // The closing brace in the search text makes key_code the last field of a `key` line, while an
    // `analyze` line has a comma after it.
    const std::string code = std::to_string(detectKey(path.c_str(), 1));
    EXPECT_NE(lineFor(keys.output, path).find("\"key_code\": " + code + "}"), std::string::npos)
        << keys.output;
  }
}

TEST_F(AnalyzeCommand, JsonLinesStayValidForAnyFileName) {
  // The literal is split after \xff because a hex escape takes every hex digit that follows, and
  // the b of "byte" is one.
  const std::vector<std::string> names = {"new\nline.wav", "tab\there.wav", "caf\xc3\xa9.wav",
                                          "bad\xff"
                                          "byte.wav",
                                          "quote\"back\\slash.wav"};
  for (const std::string& name : names) {
    writeMusic(dir.file(name), {2, false}, 0.5, 22050, 1);
  }
  const CommandRun json = tonalyx("analyze --json " + quoted(dir.path().string()));
  ASSERT_EQ(json.status, 0) << json.output;
  // A newline left raw in a name would split its record in two and raise this count.
  ASSERT_EQ(lines(json.output).size(), names.size()) << json.output;
  EXPECT_NE(json.output.find("new\\nline.wav"), std::string::npos);
  EXPECT_NE(json.output.find("tab\\there.wav"), std::string::npos);
  EXPECT_NE(json.output.find("caf\xc3\xa9.wav"), std::string::npos);
  EXPECT_NE(json.output.find("quote\\\"back\\\\slash.wav"), std::string::npos);
  // The byte that is not UTF-8 comes back as Python's surrogate escape.
  const std::string escaped = lineFor(json.output, dir.file("bad\\udcffbyte.wav"));
  EXPECT_NE(escaped.find("\"file_surrogateescape\": true"), std::string::npos) << json.output;

  const CommandRun table = tonalyx("analyze " + quoted(dir.path().string()));
  ASSERT_EQ(table.status, 0) << table.output;
  // One header row and one row for each file, so the name with a newline has to stay on a single
  // row too.
  EXPECT_EQ(lines(table.output).size(), names.size() + 1) << table.output;
  EXPECT_NE(table.output.find("bad\\xffbyte.wav"), std::string::npos) << table.output;
}

TEST_F(AnalyzeCommand, ResumeSkipsFilesAlreadyMeasuredInTheSameVersion) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    writeMusic(dir.file(name), {5, false}, 0.5, 22050, 1);
  }
  // The saved output lies inside the folder that is scanned again; the expected list at the end
  // has no entry for it.
  const std::string earlier = dir.file("earlier.jsonl");
  {
    // The expected list below names c.wav, so its record has to be the last line, the one that
    // loses its end. A single job keeps files from finishing out of turn.
    const CommandRun first = tonalyx("analyze --json --jobs 1 " + quoted(dir.path().string()));
    ASSERT_EQ(first.status, 0);
    // The earlier run was cut short inside its last line.
    std::ofstream(earlier) << first.output.substr(0, first.output.size() - 10);
  }
  // The rewrite is longer, so the file's size changes as well, not only its time, which could fall
  // in the same clock tick.
  writeMusic(dir.file("b.wav"), {5, false}, 0.7, 22050, 1);  // changed since
  writeMusic(dir.file("d.wav"), {5, false}, 0.5, 22050, 1);  // new

  const CommandRun resumed =
      tonalyx("analyze --json --resume=" + quoted(earlier) + " " + quoted(dir.path().string()));
  ASSERT_EQ(resumed.status, 0) << resumed.output;
  std::vector<std::string> files;
  for (const std::string& line : lines(resumed.output)) {
    // Keeps the text before the first comma, such as {"file": "/x/b.wav", which works as long as
    // the folder's path has no comma.
    files.push_back(line.substr(0, line.find(',')));
  }
  // Files may finish in any order when the number of jobs is left open.
  std::sort(files.begin(), files.end());
  const auto entry = [&](const char* name) { return "{\"file\": \"" + dir.file(name) + "\""; };
  // Only a.wav is missing: it alone has a complete earlier line and is unchanged.
  EXPECT_EQ(files, (std::vector<std::string>{entry("b.wav"), entry("c.wav"), entry("d.wav")}));
}

TEST_F(AnalyzeCommand, EachFileOnceThroughLinksListsAndLoops) {
  // The link "up" points back to a folder above it and so forms a loop. With alias.wav and the
  // list, the one song can be reached by several routes.
  std::filesystem::create_directories(dir.path() / "music" / "inner");
  writeMusic(dir.file("music/inner/song.wav"), {0, false}, 0.5, 22050, 1);
  std::filesystem::create_directory_symlink(dir.path() / "music",
                                            dir.path() / "music" / "inner" / "up");
  std::filesystem::create_symlink(dir.path() / "music" / "inner" / "song.wav",
                                  dir.path() / "music" / "alias.wav");
  // The second newline leaves an empty line in the list; the run still has to succeed, so that
  // line must not count as a missing file.
  std::ofstream(dir.file("list.txt")) << dir.file("music/inner/song.wav") << "\n\n";

  const CommandRun run = tonalyx("analyze --json " + quoted(dir.file("music")) + " --files-from " +
                                 quoted(dir.file("list.txt")));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines(run.output).size(), 1U) << run.output;
}

TEST_F(AnalyzeCommand, UnreadableFolderIsReportedAndFails) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the tool as another user";
  }
  // The tool runs as "nobody", who may enter the test folder but not the
  // locked one inside it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::filesystem::create_directory(dir.path() / "locked");
  writeMusic(dir.file("open.wav"), {0, false}, 0.5, 22050, 1);
  // The other user can read this file, which leaves the locked folder as the reason for the
  // failure.
  std::filesystem::permissions(dir.file("open.wav"), std::filesystem::perms::all);
  // Only the owner, root here, may enter or list the folder.
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all);

  // Forked by hand because the user has to change between the fork and the start of the tool.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(99);
    }
    const int devNull = ::open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    execl(TONALYX_COMMAND, TONALYX_COMMAND, "analyze", dir.path().c_str(), nullptr);
    // Reached only if execl fails. _exit ends the child without running the test program's exit
    // handlers or flushing its copied output buffers.
    _exit(98);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The tool's own failure is 1, so a child that could not change user (99) or start the tool (98)
  // does not pass for it.
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(AnalyzeCommand, InterruptKeepsEveryFinishedLine) {
  // Forty files on one job leave plenty of work undone when the signal arrives after the first
  // result.
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::to_string(100 + i).append(".wav");
    writeMusic(dir.file(name), {0, false}, 4.0, 44100, 1);
  }
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // With fork and execl the child's id is the tool's own, so the signal reaches the tool and not a
  // shell around it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    execl(TONALYX_COMMAND, TONALYX_COMMAND, "analyze", "--json", "--jobs", "1", dir.path().c_str(),
          nullptr);
    _exit(98);
  }
  // The parent's copy of the write end has to go, or the reading loop below would never see the
  // end of the output.
  close(pipeEnds[1]);
  FILE* out = fdopen(pipeEnds[0], "r");
  std::string output;
  char buffer[4096];
  // Interrupt once the first result is out.
  if (fgets(buffer, sizeof buffer, out) != nullptr) {
    output += buffer;
    kill(child, SIGINT);
  }
  // Reads to the end before waiting: a child blocked on a full pipe would never exit, and waitpid
  // would never return.
  while (fgets(buffer, sizeof buffer, out) != nullptr) {
    output += buffer;
  }
  fclose(out);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 plus 2, the number of SIGINT. The check above also requires that the tool exits by
  // itself and is not ended by the signal.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const auto printed = lines(output);
  EXPECT_GE(printed.size(), 1U);
  // Fewer lines than files shows that the run did stop early.
  EXPECT_LT(printed.size(), static_cast<std::size_t>(kFiles));
  for (const std::string& line : printed) {
    // A record cut off part way would lack its closing brace.
    EXPECT_EQ(line.back(), '}') << line;
    EXPECT_NE(line.find("\"key_code\""), std::string::npos) << line;
  }
}

TEST_F(AnalyzeCommand, OtherFormatsByContentAndErrorsThatSayWhy) {
  const auto music = key_signals::toFloat(key_signals::chordProgression({0, false}, 2.0, 44100));
  test_support::writeSoundFile(dir.file("a.aiff"), music, 1, 44100,
                               SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  test_support::writeSoundFile(dir.file("b.flac"), music, 1, 44100,
                               SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  test_support::writeSoundFile(dir.file("c.ogg"), music, 1, 44100,
                               SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  test_support::writeMp3(dir.file("d.aif"), music, 1, 44100);  // MP3 content, misnamed
  test_support::writeFileBytes(dir.file("empty.wav"), "");
  test_support::writeFileBytes(dir.file("text.flac"), "just some words");
  // This file starts with the FLAC stream marker and text.flac does not, which is why one is
  // expected to be damaged and the other not audio.
  test_support::writeFileBytes(dir.file("broken.flac"), "fLaC" + std::string(200, 'x'));
  test_support::writeSoundFile(dir.file("whole.wav"), music, 1, 44100,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string whole = test_support::readFileBytes(dir.file("whole.wav"));
  // The first half keeps the WAV header, which still declares the full length of the data.
  test_support::writeFileBytes(dir.file("cut.wav"), whole.substr(0, whole.size() / 2));

  const CommandRun run =
      tonalyx("analyze --json " + quoted(dir.path().string()) + " " + quoted(dir.file("gone.mp3")));
  // One failed input is enough for status 1, though the readable files still get their results.
  EXPECT_EQ(run.status, 1) << run.output;
  // The same music in every container finds the same key.
  const std::string wav = lineFor(run.output, dir.file("whole.wav"));
  // Takes everything from key_code to the end of the line, so the fields after it have to match
  // across the containers as well. If the field were absent, substr would throw.
  const std::string keyCode = wav.substr(wav.find("\"key_code\""));
  for (const char* name : {"a.aiff", "b.flac", "c.ogg", "d.aif"}) {
    EXPECT_NE(lineFor(run.output, dir.file(name)).find(keyCode), std::string::npos) << name << "\n"
                                                                                    << run.output;
  }
  const struct {
    const char* name;
    const char* error;
  } failures[] = {{"empty.wav", "empty"},
                  {"text.flac", "not audio"},
                  {"broken.flac", "damaged audio"},
                  {"cut.wav", "truncated"},
                  {"gone.mp3", "file not found"}};
  for (const auto& f : failures) {
    const std::string path = dir.file(f.name);
    // The quotes on both sides make this a match of the whole message, not of a part.
    EXPECT_NE(lineFor(run.output, path).find(std::string("\"error\": \"") + f.error + "\""),
              std::string::npos)
        << f.name << "\n"
        << run.output;
    // The tool says what the analysis library says of the same file.
    tlx_result* result = nullptr;
    const tlx_status status = tlx_analyze_file(path.c_str(), nullptr, &result);
    tlx_result_free(result);
    EXPECT_STREQ(tlx_status_message(status), f.error) << f.name;
  }
}
