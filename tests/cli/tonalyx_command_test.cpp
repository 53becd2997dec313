// The command-line tool, run as a user would: output, exit status, errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio_fixtures.h"
#include "command_run.h"
#include "temp_dir.h"

namespace {

using cli_test::CommandRun;
using cli_test::quoted;

// Standard output and standard error together.
CommandRun tonalyx(const std::string& arguments) {
  // Error messages are merged into the output, so the tests below can search one string for
  // reports and errors alike.
  return cli_test::runTonalyx(arguments, cli_test::StandardError::withOutput);
}

TEST(TonalyxCommand, DemoAnalysesItsOwnAudio) {
  const CommandRun run = tonalyx("");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("C major"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("A minor"), std::string::npos) << run.output;
  // Only the start of the number is matched, so the digits after the point may vary.
  EXPECT_NE(run.output.find("-23."), std::string::npos) << run.output;
}

TEST(TonalyxCommand, ReportsEachFileAndFailsWhenAnyFileFails) {
  test_support::TempDir dir;
  test_support::writeSoundFile(dir.file("tone.wav"), test_support::sine(1000, 0.5, 1.0, 48000, 2),
                               2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The name promises a WAV but the content is plain text, so the file is found and then fails as
  // audio.
  test_support::writeFileBytes(dir.file("broken.wav"), "not audio");

  const CommandRun ok = tonalyx("info --json " + quoted(dir.file("tone.wav")));
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("\"channels\": 2"), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("\"sample_rate\": 48000"), std::string::npos) << ok.output;

  // The folder brings in both the good and the broken file, and a third path does not exist. One
  // run therefore meets a success and two different failures.
  const CommandRun mixed =
      tonalyx("analyze " + quoted(dir.path().string()) + " " + quoted(dir.file("missing.mp3")));
  // Status 1 stands for files that failed, while usage errors give 2. The LUFS check below shows
  // that the good file is still measured and reported when others fail.
  EXPECT_EQ(mixed.status, 1) << mixed.output;
  EXPECT_NE(mixed.output.find("error: not audio\n"), std::string::npos) << mixed.output;
  EXPECT_NE(mixed.output.find("error: file not found"), std::string::npos) << mixed.output;
  EXPECT_NE(mixed.output.find("LUFS"), std::string::npos) << mixed.output;
}

TEST(TonalyxCommand, UsageErrorsAreOneLineThatPointsToTheHelp) {
  struct Case {
    // The arguments are passed as one command-line string, and says is a part of the expected
    // message, not all of it.
    const char* arguments;
    const char* says;
  };
  for (const Case& usage : {
           Case{"info", "info needs at least one file (see 'tonalyx info --help')"},
           Case{"key --max-seconds x a.wav", "(see 'tonalyx key --help')"},
           Case{"frobnicate a.wav", "unknown command 'frobnicate' (see 'tonalyx --help')"},
           Case{"info --bogus a.wav", "unknown option --bogus"},
           // Options that do not apply to the command are refused, not ignored.
           Case{"info --write-tags --album-by tag a.wav", "--write-tags does not apply to 'info'"},
           Case{"encode --resume r.jsonl a.mp3", "--resume does not apply to 'encode'"},
           Case{"analyze --dry-run a.wav", "--dry-run applies to 'analyze' only with --write-tags"},
           Case{"tag --strip --album-by tag a.mp3", "--strip measures nothing"},
           Case{"tag --max-true-peak loud a.mp3", "--max-true-peak: a level in dBTP"},
           Case{"analyze --bpm-range 180-90 a.wav", "--bpm-range: MIN-MAX in beats per minute"},
           Case{"analyze --bpm-range 10-100 a.wav", "20 <= MIN < MAX <= 400, not 10-100"},
           Case{"analyze --bpm-range=120 a.wav", "--bpm-range: MIN-MAX"},
           Case{"key --bpm-range 60-200 a.wav", "--bpm-range does not apply to 'key'"},
       }) {
    const CommandRun run = tonalyx(usage.arguments);
    EXPECT_EQ(run.status, 2) << usage.arguments;
    EXPECT_NE(run.output.find(usage.says), std::string::npos) << run.output;
    // The first newline must be the last character, which means exactly one line that is properly
    // ended. For empty output both sides would equal npos, so it is the search above that catches
    // a silent failure.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  }
  EXPECT_EQ(tonalyx("--help").status, 0);
  // No command's help still limits folders to two formats.
  for (const char* command : {"", "info ", "analyze ", "tag "}) {
    // The non-empty prefixes carry their own trailing space, so "info " becomes "info --help" and
    // the empty one asks for the general help.
    const CommandRun help = tonalyx(std::string(command) + "--help");
    EXPECT_EQ(help.output.find("for .wav and .mp3 files"), std::string::npos) << command;
    EXPECT_NE(help.output.find(".flac"), std::string::npos) << command;
  }
}

TEST(TonalyxCommand, NulSeparatedListsReachNamesWithNewlines) {
  test_support::TempDir dir;
  // A list split at newlines would break this single name into "two" and "lines.wav", neither of
  // which exists.
  const std::string odd = dir.file("two\nlines.wav");
  test_support::writeSoundFile(odd, test_support::sine(1000, 0.5, 1.0, 48000, 2), 2, 48000,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string list = dir.file("list");
  // The terminator is built as a string of length one, because appending the literal "\0" would
  // add nothing: a C string ends at its first NUL.
  test_support::writeFileBytes(list, odd + std::string(1, '\0'));

  const CommandRun nul = tonalyx("info --json -0 --files-from " + quoted(list));
  EXPECT_EQ(nul.status, 0) << nul.output;
  EXPECT_NE(nul.output.find("\"channels\": 2"), std::string::npos) << nul.output;

  // Without -0 such a list is refused, not taken for one odd name.
  const CommandRun lines = tonalyx("info --files-from " + quoted(list));
  // The command line itself is valid here and the trouble lies in the list's content, so the
  // status is 1 and not the 2 of a usage error.
  EXPECT_EQ(lines.status, 1) << lines.output;
  EXPECT_NE(lines.output.find("read it with -0"), std::string::npos) << lines.output;
}

TEST(TonalyxCommand, EncodeRefusesFoldersAndSaysItRewritesInPlace) {
  test_support::TempDir dir;
  const CommandRun run = tonalyx("encode " + quoted(dir.path().string()));
  // Only failure is required here, not a particular status. The two messages below carry the rest
  // of the check.
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("in place"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("is a folder"), std::string::npos) << run.output;
}

}  // namespace
