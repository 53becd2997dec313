// The CPU cost of `tonalyx tag` against `tonalyx analyze` over the same MP3
// tracks, both on one core: tagging measures more (true peak, short-term
// loudness, album gating) and writes the tags, but must stay within 1.1x.
//   tag_bench [FOLDER]   FOLDER: .mp3 tracks of your own (40 or more);
//                        without it, 40 one-minute tracks are generated.
// Each command runs on a fresh copy of the tracks (so tag really writes);
// the best of three runs counts. CPU time is user + system of the child.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "quiet_run.h"
#include "temp_dir.h"
#include "test_signals.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGeneratedTracks = 40;
constexpr double kGeneratedSeconds = 60.0;
constexpr int kRuns = 3;
constexpr double kTarget = 1.1;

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
    const std::optional<ChildCost> cost = runQuietly(arguments);
    if (!cost) {
      return -1.0;
    }
    best = std::min(best, cost->cpu);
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
