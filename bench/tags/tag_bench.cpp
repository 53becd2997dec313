// The CPU cost of `tonalyx tag` against `tonalyx analyze` over the same MP3
// tracks, both on one core: tagging measures more (true peak, short-term
// loudness, album gating) and writes the tags, but must stay within 1.1x.
//   tag_bench [FOLDER]   FOLDER: .mp3 tracks of your own (40 or more);
//                        without it, 40 one-minute tracks are generated.
// Each command runs on a fresh copy of the tracks (so tag really writes);
// the best of three runs counts. CPU time is user + system of the child.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "temp_dir.h"
#include "test_signals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kGeneratedTracks = 40;
constexpr double kGeneratedSeconds = 60.0;
constexpr int kRuns = 3;
constexpr double kTarget = 1.1;

double secondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

// Runs the tool with its output discarded; the child's CPU time, or a
// negative value when it could not run or failed.
double cpuOf(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return -1.0;
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1.0;
  }
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

void generateTracks(const fs::path& folder) {
  for (int track = 0; track < kGeneratedTracks; ++track) {
    const auto samples = loudness_test::variedProgramme(44100, 2, kGeneratedSeconds,
                                                        static_cast<std::uint32_t>(track + 1));
    char name[32];
    std::snprintf(name, sizeof name, "%02d.mp3", track + 1);
    test_support::writeMp3((folder / name).string(), samples, 2, 44100);
  }
}

void freshCopy(const fs::path& source, const fs::path& copy) {
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().extension() == ".mp3") {
      fs::copy_file(entry.path(), copy / entry.path().filename());
    }
  }
}

double bestCpu(const fs::path& tracks, const fs::path& work,
               const std::vector<std::string>& command) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    freshCopy(tracks, work);
    std::vector<std::string> arguments = command;
    arguments.push_back(work.string());
    const double cpu = cpuOf(arguments);
    if (cpu < 0.0) {
      return cpu;
    }
    best = std::min(best, cpu);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const test_support::TempDir temp;
  fs::path tracks = argc > 1 ? fs::path(argv[1]) : fs::path(temp.path()) / "tracks";
  if (argc <= 1) {
    fs::create_directories(tracks);
    std::printf("generating %d tracks of %.0f s as 128 kbit/s MP3...\n", kGeneratedTracks,
                kGeneratedSeconds);
    generateTracks(tracks);
  }
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(tracks)) {
    count += entry.path().extension() == ".mp3" ? 1 : 0;
  }
  const fs::path work = fs::path(temp.path()) / "work";
  const double analyze =
      bestCpu(tracks, work, {TONALYX_COMMAND, "analyze", "--json", "--jobs", "1"});
  const double tag = bestCpu(tracks, work, {TONALYX_COMMAND, "tag", "--jobs", "1"});
  if (analyze <= 0.0 || tag <= 0.0) {
    std::fprintf(stderr, "tag_bench: a command failed\n");
    return 1;
  }
  const double ratio = tag / analyze;
  std::printf("%zu tracks: analyze %.2f s CPU, tag %.2f s CPU, ratio %.3f (target <= %.1f): %s\n",
              count, analyze, tag, ratio, kTarget, ratio <= kTarget ? "met" : "NOT met");
  return ratio <= kTarget ? 0 : 1;
}
