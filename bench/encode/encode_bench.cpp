// encodeAudio on a five-minute stereo 44.1 kHz MP3 against the same work done
// by the lame program ("lame --decode" piped into a mono 48 kHz 32 kbit/s
// encode), in one run. Both are measured in CPU time, since the pipeline
// spreads over two processes; the ratio is printed at the end, together with
// encodeAudio's peak memory above what the process held before the call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "temp_dir.h"
#include "tonalyx.h"

extern char** environ;

namespace {

constexpr int kInputRate = 44100;
constexpr double kInputSeconds = 300.0;

struct Fixtures {
  test_support::TempDir dir;
  std::string source = dir.file("five-minutes.mp3");
  std::string work = dir.file("work.mp3");
  std::string pipelineOutput = dir.file("pipeline.mp3");
  Fixtures() {
    // Sound from the first to the last sample, so that nothing is trimmed
    // and both sides encode the whole five minutes.
    const auto left = test_support::sine(220.0, 0.3, kInputSeconds, kInputRate);
    const auto right = test_support::sine(331.0, 0.3, kInputSeconds, kInputRate);
    std::vector<float> stereo(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
      stereo[2 * i] = left[i] + 0.1f * right[(i * 3) % right.size()];
      stereo[2 * i + 1] = right[i] + 0.1f * left[(i * 5) % left.size()];
    }
    test_support::writeMp3(source, stereo, 2, kInputRate, 128);
  }
};

Fixtures& fixtures() {
  static Fixtures instance;
  return instance;
}

double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A line "Name:   1234 kB" of /proc/self/status, in bytes.
double statusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      return std::stod(line.substr(name.size() + 1)) * 1024.0;
    }
  }
  return 0.0;
}

// Starts the resident-set high-water mark again from the current size.
bool resetPeakMemory() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  return static_cast<bool>(clearRefs.flush());
}

// CPU seconds per call, as the last run of each benchmark measured them.
double encodeAudioCpu = 0.0;
double pipelineCpu = 0.0;
double peakAboveStartMiB = 0.0;
const double kDecodedBufferMiB = kInputSeconds * kInputRate * 2 * sizeof(float) / (1024.0 * 1024.0);

void EncodeAudio(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) {
    std::filesystem::copy_file(fixtures().source, fixtures().work,
                               std::filesystem::copy_options::overwrite_existing);
    const bool peakKnown = resetPeakMemory();
    const double residentBefore = statusBytes("VmRSS");
    const double before = cpuSeconds(RUSAGE_SELF);
    const int result = encodeAudio(fixtures().work.c_str());
    const double spent = cpuSeconds(RUSAGE_SELF) - before;
    state.SetIterationTime(spent);
    total += spent;
    if (result != 0) {
      state.SkipWithError("encodeAudio failed");
      return;
    }
    if (peakKnown) {
      peakAboveStartMiB = (statusBytes("VmHWM") - residentBefore) / (1024.0 * 1024.0);
    }
  }
  encodeAudioCpu = state.iterations() > 0 ? total / state.iterations() : 0.0;
  state.counters["peak_MiB"] = peakAboveStartMiB;
  state.counters["decoded_MiB"] = kDecodedBufferMiB;
}

pid_t spawn(const std::vector<std::string>& arguments, int readFrom, int writeTo) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (readFrom >= 0) {
    posix_spawn_file_actions_adddup2(&actions, readFrom, STDIN_FILENO);
  }
  if (writeTo >= 0) {
    posix_spawn_file_actions_adddup2(&actions, writeTo, STDOUT_FILENO);
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    child = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

bool succeeded(pid_t child) {
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// lame --decode IN - | lame -m m --resample 48 -b 32 -q 5 - OUT
bool runLamePipeline() {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t decoder = spawn({"lame", "--quiet", "--decode", fixtures().source, "-"}, -1, pipe[1]);
  const pid_t encoder = spawn({"lame", "--quiet", "-m", "m", "--resample", "48", "-b", "32", "-q",
                               "5", "-", fixtures().pipelineOutput},
                              pipe[0], -1);
  ::close(pipe[0]);
  ::close(pipe[1]);
  const bool decoded = succeeded(decoder);
  const bool encoded = succeeded(encoder);
  return decoded && encoded;
}

void LamePipeline(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const bool ok = runLamePipeline();
    const double spent = cpuSeconds(RUSAGE_CHILDREN) - before;
    state.SetIterationTime(spent);
    total += spent;
    if (!ok) {
      state.SkipWithError("the lame pipeline failed (is the lame program installed?)");
      return;
    }
  }
  pipelineCpu = state.iterations() > 0 ? total / state.iterations() : 0.0;
}

BENCHMARK(EncodeAudio)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LamePipeline)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixtures();
  benchmark::RunSpecifiedBenchmarks();
  if (encodeAudioCpu > 0.0 && pipelineCpu > 0.0) {
    std::printf("EncodeAudio / LamePipeline CPU time: %.2fx (target: at most 0.90x)\n",
                encodeAudioCpu / pipelineCpu);
  }
  std::printf(
      "encodeAudio peak memory above its start: %.1f MiB (decoded buffer %.1f MiB + "
      "2 MiB encode buffer + a few MiB)\n",
      peakAboveStartMiB, kDecodedBufferMiB);
  benchmark::Shutdown();
  return 0;
}
