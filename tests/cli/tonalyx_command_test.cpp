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
  return cli_test::runTonalyx(arguments, cli_test::StandardError::withOutput);
}

TEST(TonalyxCommand, DemoAnalysesItsOwnAudio) {
  const CommandRun run = tonalyx("");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("C major"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("A minor"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("-23."), std::string::npos) << run.output;
}

TEST(TonalyxCommand, ReportsEachFileAndFailsWhenAnyFileFails) {
  test_support::TempDir dir;
  test_support::writeSoundFile(dir.file("tone.wav"), test_support::sine(1000, 0.5, 1.0, 48000, 2),
                               2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  test_support::writeFileBytes(dir.file("broken.wav"), "not audio");

  const CommandRun ok = tonalyx("info --json " + quoted(dir.file("tone.wav")));
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("\"channels\": 2"), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("\"sample_rate\": 48000"), std::string::npos) << ok.output;

  const CommandRun mixed =
      tonalyx("analyze " + quoted(dir.path().string()) + " " + quoted(dir.file("missing.mp3")));
  EXPECT_EQ(mixed.status, 1) << mixed.output;
  EXPECT_NE(mixed.output.find("error: not audio (open wav error)"), std::string::npos)
      << mixed.output;
  EXPECT_NE(mixed.output.find("error: file not found"), std::string::npos) << mixed.output;
  EXPECT_NE(mixed.output.find("LUFS"), std::string::npos) << mixed.output;
}

TEST(TonalyxCommand, UsageErrorsExitWithTwo) {
  for (const char* arguments :
       {"info", "key --max-seconds x a.wav", "frobnicate a.wav", "info --bogus a.wav"}) {
    EXPECT_EQ(tonalyx(arguments).status, 2) << arguments;
  }
  EXPECT_EQ(tonalyx("--help").status, 0);
}

TEST(TonalyxCommand, EncodeRefusesFoldersAndSaysItRewritesInPlace) {
  test_support::TempDir dir;
  const CommandRun run = tonalyx("encode " + quoted(dir.path().string()));
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("in place"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("is a folder"), std::string::npos) << run.output;
}

}  // namespace
