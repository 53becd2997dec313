// intgLoudness end to end on a 10-minute stereo 44.1 kHz file, as 16-bit
// WAV and as 128 kbit/s MP3, against ffmpeg's ebur128 filter on the same
// file; then the peak memory of one intgLoudness call beside the size of
// the decoded buffer. Prints times (best of several runs) and ratios.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "quiet_run.h"
#include "temp_dir.h"
#include "test_signals.h"
#include "tonalyx.h"

namespace {

// Writes one programme as WAV and MP3, times intgLoudness in this process and ffmpeg as a child
// process on both, then compares peak memory. Each memory figure comes from its own forked child,
// because a process's peak resident size does not go down again. The targets are only printed: the
// exit status does not depend on them.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 600.0;
constexpr int kRuns = 3;

double seconds_of(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9; }

double now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return seconds_of(t);
}

struct Timing {
  // Starts far above any real time, so the first run replaces it.
  double wall = 1e30;
  double cpu = 1e30;
  // The two minima are kept apart and may come from different runs: (2.0, 1.9) and (1.8, 1.95)
  // give 1.8 wall and 1.9 CPU.
  void keepBest(double w, double c) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

Timing timeIntgLoudness(const std::string& path, float& result) {
  Timing best;
  for (int run = 0; run < kRuns; ++run) {
    const double wall = now(CLOCK_MONOTONIC);
    const double cpu = now(CLOCK_PROCESS_CPUTIME_ID);
    result = intgLoudness(path.c_str());
    best.keepBest(now(CLOCK_MONOTONIC) - wall, now(CLOCK_PROCESS_CPUTIME_ID) - cpu);
  }
  return best;
}

bool timeFfmpeg(const std::string& path, Timing& best) {
  for (int run = 0; run < kRuns; ++run) {
    // The null output discards the filtered audio, so ffmpeg's cost holds no encoding or file
    // writing.
    const std::optional<ChildCost> cost =
        runQuietly({"ffmpeg", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"});
    if (!cost) {
      // best may be unset or incomplete here, so the caller must not use it after false.
      return false;
    }
    best.keepBest(cost->wall, cost->cpu);
  }
  return true;
}

// Peak resident size, in KiB, of a child that runs `work` and exits.
template <typename Work>
long childPeakKiB(Work work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    // _exit skips the flush of stdio buffers, so text the parent had buffered before the fork is
    // not printed twice.
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports this one child; RUSAGE_CHILDREN would give the largest child so far, ffmpeg
  // included.
  wait4(child, &status, 0, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  test_support::TempDir dir;
  const std::string wav = dir.file("ten-minutes.wav");
  const std::string mp3 = dir.file("ten-minutes.mp3");
  {
    std::printf("writing 10 minutes of stereo 44.1 kHz as WAV and MP3...\n");
    // Scoped so that the samples are freed before the forks. They take 600 × 44100 × 2 × 4 bytes,
    // about 201.9 MiB, which a child would otherwise inherit and count in its peak.
    const std::vector<float> samples =
        loudness_test::variedProgramme(kRate, kChannels, kSeconds, 17);
    test_support::writeSoundFile(wav, samples, kChannels, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    test_support::writeMp3(mp3, samples, kChannels, kRate, 128);
  }

  struct Target {
    const char* name;
    const std::string& path;
    double required;
  };
  for (const Target& target : {Target{"16-bit WAV", wav, 3.0}, Target{"128k MP3", mp3, 1.5}}) {
    float loudness = 0.0f;
    const Timing ours = timeIntgLoudness(target.path, loudness);
    Timing theirs;
    if (!timeFfmpeg(target.path, theirs)) {
      std::printf("%s: ffmpeg did not run\n", target.name);
      continue;
    }
    std::printf(
        "%s (%.2f LUFS): intgLoudness %.3f s wall / %.3f s CPU, ffmpeg %.3f s wall / %.3f s CPU;"
        " speed-up %.2fx wall, %.2fx CPU (target %.1fx)\n",
        target.name, loudness, ours.wall, ours.cpu, theirs.wall, theirs.cpu,
        theirs.wall / ours.wall, theirs.cpu / ours.cpu, target.required);
  }

  const double bufferMiB = kSeconds * kRate * kChannels * sizeof(float) / 1048576.0;
  // What a forked child holds without doing any work; subtracted from both figures below.
  const long idle = childPeakKiB([] {});
  for (const auto& [name, path] : {std::pair{"WAV", wav}, std::pair{"MP3", mp3}}) {
    // The init-capture is needed because C++17 lambdas cannot capture a structured binding
    // directly.
    const long decodeOnly = childPeakKiB([&path = path] {
      std::uint32_t c = 0, r = 0, f = 0;
      freeAudio(decodeAudio(path.c_str(), &c, &r, &f));
    });
    const long measured = childPeakKiB([&path = path] { intgLoudness(path.c_str()); });
    // The last figure is negative when intgLoudness needs less than the decoded buffer: 12 MiB
    // above idle would print -189.9.
    std::printf(
        "%s peak memory above an idle process: intgLoudness %.1f MiB, decodeAudio alone %.1f MiB,"
        " decoded buffer %.1f MiB; intgLoudness beyond the buffer %.1f MiB\n",
        name, (measured - idle) / 1024.0, (decodeOnly - idle) / 1024.0, bufferMiB,
        (measured - idle) / 1024.0 - bufferMiB);
  }
  return 0;
}
