/*
 * Runs external audio programs as child processes, so that tests can use the files and samples
 * they produce as a reference. A call starts one program, waits for it to end and judges it by its
 * exit status, with its error output discarded. Answers that a test needs come back through a file
 * beside the input, named after it with .probe or .f32 added, which is then read whole.
 */
#include "ffmpeg_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

#include "temp_dir.h"

extern char** environ;

namespace ffmpeg_fixtures {

namespace {

int runWithOutput(const std::vector<std::string>& argv, const char* output) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    // posix_spawnp takes non-const pointers and finds the end of the list by a null one. These
    // point into argv, which outlives the call.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    return -1;
  }
  int status = 0;
  // Waiting reaps the child and ensures it has finished writing its output before a caller reads
  // the file.
  if (waitpid(child, &status, 0) != child) {
    return -1;
  }
  // A child killed by a signal has no exit status, so it also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run(const std::vector<std::string>& argv) { return runWithOutput(argv, "/dev/null"); }

std::size_t statedFrames(const std::string& path) {
  const std::string answer = path + ".probe";
  EXPECT_EQ(runWithOutput({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=duration_ts", "-of", "default=noprint_wrappers=1:nokey=1", path},
                          answer.c_str()),
            0);
  const std::string text = test_support::readFileBytes(answer);
  // ffprobe prints N/A for an unknown duration, so a first character that is no digit gives 0. The
  // text 66150 with a newline after it gives 66150.
  return text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::stoul(text);
}

bool available(const std::string& program) {
  // Asked for its version: every program used here answers -version or --help.
  return run({program, program == "ffmpeg" ? "-version" : "--help"}) >= 0;
}

void encode(const std::string& source, const std::string& target,
            const std::vector<std::string>& codecOptions) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source};
  argv.insert(argv.end(), codecOptions.begin(), codecOptions.end());
  argv.push_back(target);
  ASSERT_EQ(run(argv), 0) << "ffmpeg could not write " << target;
}

void encodeMusepack(const std::string& source, const std::string& target) {
  ASSERT_EQ(run({"mpcenc", "--silent", "--overwrite", source, target}), 0)
      << "mpcenc could not write " << target;
}

std::vector<float> decode(const std::string& path) {
  const std::string raw = path + ".f32";
  EXPECT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "f32le", raw}), 0);
  const std::string bytes = test_support::readFileBytes(raw);
  // The division drops an incomplete last float: 4103 bytes give 1025 samples.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace ffmpeg_fixtures
