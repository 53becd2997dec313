// intgLoudness and detectKey as they stream the file, against the
// whole-buffer way they used to work (decode everything, then measure), in
// the same run:
// - CPU time on three-minute stereo 44.1 kHz WAV and MP3 files (streaming
//   must not be slower: ratio ≤ 1.00);
// - detectKey's CPU time per minute of audio on a 60-minute WAV (≤ 40 ms);
// - peak memory above the process's baseline on 60-minute WAV and MP3
//   files, each call in a fresh process (≤ 32 MiB).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "chord_synth.h"
#include "cpu_time_reporter.h"
#include "temp_dir.h"
#include "tonalyx.h"
#include "whole_buffer_paths.h"

namespace {

// Compares the exported calls with their whole_buffer counterparts in CPU time and in peak memory.
// The benchmarks cover CPU time, and printFigures reads the results back from the reporter by
// name. For memory, printFigures starts this same program again with --peak; main then goes
// straight to measurePeak, which makes one call and prints one number for the parent to read. The
// child gets its path as an argument and does not call files(), whose construction would raise its
// memory before the measurement.
constexpr int kRate = 44100;
constexpr int kRepeats = 20;  // 20 × 3 minutes
constexpr double kMiB = 1024.0 * 1024.0;

struct Files {
  test_support::TempDir dir;
  // The paths are initialised from dir, so dir has to be declared before them.
  std::string wav = dir.file("three-minutes.wav");
  std::string mp3 = dir.file("three-minutes.mp3");
  std::string longWav = dir.file("sixty-minutes.wav");
  std::string longMp3 = dir.file("sixty-minutes.mp3");

  Files() {
    const auto left = key_signals::chordProgression({0, false}, 180.0, kRate);
    const auto right = key_signals::chordProgression({9, true}, 180.0, kRate);
    const auto stereo = key_signals::toStereo(left, right);
    test_support::writeSoundFile(wav, stereo, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    test_support::writeMp3(mp3, stereo, 2, kRate, 128);

    // An hour of the same music: the WAV written piece by piece, the MP3 as
    // the three-minute stream's frames over and over.
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(longWav.c_str(), SFM_WRITE, &info);
    // sf_writef_float counts frames, which is half the number of stereo samples.
    const auto frames = static_cast<sf_count_t>(stereo.size() / 2);
    for (int i = 0; out != nullptr && i < kRepeats; ++i) {
      // Writing the same three minutes 20 times keeps only that buffer in memory; a whole hour as
      // floats would take about 1211 MiB.
      sf_writef_float(out, stereo.data(), frames);
    }
    sf_close(out);
    const std::string mp3Bytes = test_support::readFileBytes(mp3);
    // The stream is flushed and closed when the constructor ends, so the file is complete before
    // files() returns.
    std::ofstream longStream(longMp3, std::ios::binary);
    for (int i = 0; i < kRepeats; ++i) {
      longStream << mp3Bytes;
    }
  }
};

const Files& files() {
  static const Files kInstance;
  return kInstance;
}

// Has the same shape as WholeBuffer below, so a pair of benchmarks differs only in the function
// called.
void Streaming(benchmark::State& state, bool key, const std::string& path) {
  for (auto _ : state) {
    if (key) {
      benchmark::DoNotOptimize(detectKey(path.c_str(), 0));
    } else {
      benchmark::DoNotOptimize(intgLoudness(path.c_str()));
    }
  }
}

void WholeBuffer(benchmark::State& state, bool key, const std::string& path) {
  for (auto _ : state) {
    if (key) {
      benchmark::DoNotOptimize(whole_buffer::key(path, 0));
    } else {
      benchmark::DoNotOptimize(whole_buffer::loudness(path));
    }
  }
}

// VmRSS or VmHWM of this process, in bytes.
double statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      // Skips the field name and the tab after it; strtod skips the padding and stops at the unit.
      // "VmRSS:", a tab and "2048 kB" give 2,097,152 bytes.
      return std::strtod(line.c_str() + std::strlen(field) + 1, nullptr) * 1024.0;
    }
  }
  return 0.0;
}

// Child mode: one call, then its peak above the resident size before it.
int measurePeak(const std::string& what, const std::string& path) {
  // Must be read before the call. VmHWM covers the whole life of the process, so the difference
  // describes this one call only because the process is fresh.
  const double baseline = statusBytes("VmRSS:");
  if (what == "detectKey") {
    detectKey(path.c_str(), 0);
  } else if (what == "intgLoudness") {
    intgLoudness(path.c_str());
  } else if (what == "whole-detectKey") {
    whole_buffer::key(path, 0);
  } else {
    whole_buffer::loudness(path);
  }
  std::printf("%.1f\n", (statusBytes("VmHWM:") - baseline) / kMiB);
  return 0;
}

double peakInFreshProcess(const std::string& what, const std::string& path) {
  // popen runs the command through a shell, where /proc/self would no longer mean this program, so
  // the path names this process by its number.
  const std::string command =
      "'/proc/" + std::to_string(::getpid()) + "/exe' --peak " + what + " '" + path + "'";
  // The deleter closes the pipe and waits for the child on every return path.
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  double mib = -1.0;
  // A child that could not start or printed no number gives -1.0, which shows up as such in the
  // table.
  if (pipe == nullptr || std::fscanf(pipe.get(), "%lf", &mib) != 1) {
    return -1.0;
  }
  return mib;
}

void printFigures(const CpuTimeReporter& reporter) {
  std::cout
      << "\nCPU time, streaming / whole buffer, three-minute stereo files (target <= 1.00):\n";
  for (const char* name : {"DetectKey", "IntgLoudness"}) {
    for (const char* format : {"Wav", "Mp3"}) {
      // Must spell the registered names: "DetectKey", "Mp3" and "3Min" make "DetectKeyMp33Min",
      // hence the double 3 below.
      const std::string suffix = std::string(name) + format + "3Min";
      const auto streaming = reporter.cpuTime("Streaming/" + suffix);
      const auto whole = reporter.cpuTime("WholeBuffer/" + suffix);
      if (streaming && whole) {
        std::printf("  %-22s %.2f\n", suffix.c_str(), *streaming / *whole);
      }
    }
  }
  if (const auto hour = reporter.cpuTime("Streaming/DetectKeyWav60Min")) {
    const auto wholeHour = reporter.cpuTime("WholeBuffer/DetectKeyWav60Min");
    // The file lasts 60 minutes, so 1200 ms for the whole call would print as 20.0 ms per minute.
    std::printf("\ndetectKey, 60-minute WAV: %.1f ms CPU per minute of audio (target <= 40)",
                *hour / 60.0);
    if (wholeHour) {
      std::printf("; whole buffer %.1f ms", *wholeHour / 60.0);
    }
    std::printf("\n");
  }

  std::cout << "\nPeak memory above the baseline, 60-minute stereo 44.1 kHz files "
               "(target <= 32 MiB):\n";
  for (const char* what : {"intgLoudness", "detectKey"}) {
    // Calling files() here builds the recordings if no benchmark has done so, so the memory table
    // is printed whatever the filter selected.
    for (const std::string* path : {&files().longWav, &files().longMp3}) {
      const char* format = path == &files().longWav ? "WAV" : "MP3";
      // Every figure comes from a process of its own, so the order in which the two arguments are
      // evaluated does not matter.
      std::printf("  %-13s %s: %7.1f MiB (whole buffer %7.1f MiB)\n", what, format,
                  peakInFreshProcess(what, *path),
                  peakInFreshProcess(std::string("whole-") + what, *path));
    }
  }
}

}  // namespace

// The macro evaluates files() when the benchmark runs, not when it is registered, so a --peak
// child gets through static initialisation without writing the recordings.
BENCHMARK_CAPTURE(Streaming, DetectKeyWav3Min, true, files().wav)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeBuffer, DetectKeyWav3Min, true, files().wav)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Streaming, DetectKeyMp33Min, true, files().mp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeBuffer, DetectKeyMp33Min, true, files().mp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Streaming, IntgLoudnessWav3Min, false, files().wav)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeBuffer, IntgLoudnessWav3Min, false, files().wav)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Streaming, IntgLoudnessMp33Min, false, files().mp3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeBuffer, IntgLoudnessMp33Min, false, files().mp3)
    ->Unit(benchmark::kMillisecond);
// Two fixed iterations keep the hour-long runs short. The count is held apart from the name and
// arguments, so the lookup in printFigures needs no suffix.
BENCHMARK_CAPTURE(Streaming, DetectKeyWav60Min, true, files().longWav)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(WholeBuffer, DetectKeyWav60Min, true, files().longWav)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv) {
  // Checked before benchmark::Initialize, so the child neither parses benchmark flags nor runs a
  // benchmark.
  if (argc == 4 && std::string(argv[1]) == "--peak") {
    return measurePeak(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printFigures(reporter);
  benchmark::Shutdown();
  return 0;
}
