#!/usr/bin/env python3
"""tonalyx analyze on real music, against reference tools measured in the same run.

Converts the Ogg soundtracks of Debian's game-music packages (installed by
scripts/install-deps.sh --bench) to 128 kbit/s MP3 and to WAV in a temporary
folder, then prints:
  - CPU time of `analyze --jobs 1` over the MP3s / CPU time of decoding them
    with `mpg123 -s` (target <= 1.10) and / of `ffmpeg -af ebur128=peak=true`
    (<= 0.25), each command pinned to one and the same core;
  - wall time of `analyze --jobs 2` / `--jobs 1` (target <= 0.6 on 2 cores);
  - peak memory of `analyze --jobs 2` on two 60-minute files (<= 96 MiB);
  - what each measure adds to the decoding, through the library's analysis
    interface on the same core, as CPU seconds and as a share of mpg123's.

Usage: analyze_bench.py PATH/TO/tonalyx [--tracks N] [--repeat N]
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
from pathlib import Path
import time
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from soundtracks import PACKAGES, duration, ffmpeg, package_tracks  # noqa: E402



def run_measured(commands, cores=None):
    """Runs the commands one after another, on `cores` if given (a set of CPU
    numbers); returns (CPU seconds, wall seconds, peak KiB)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    peak = 0
    pin = (lambda: os.sched_setaffinity(0, cores)) if cores else None
    for command in commands:
        with open(os.devnull, "wb") as sink:
            process = subprocess.Popen(command, stdout=sink, stderr=subprocess.DEVNULL,
                                       preexec_fn=pin)
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            peak = max(peak, usage.ru_maxrss)
            if process.returncode not in (0, 1):
                sys.exit(f"failed ({process.returncode}): {' '.join(command)}")
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall, peak


# Analyses the files named after the library and the measure flags through
# the library's analysis interface, one decode each.
STAGE_RUNNER = """
import ctypes, sys
library = ctypes.CDLL(sys.argv[1])
library.tlx_options_new.restype = ctypes.c_void_p
library.tlx_options_set_measures.argtypes = [ctypes.c_void_p, ctypes.c_uint]
library.tlx_analyze_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p,
                                     ctypes.POINTER(ctypes.c_void_p)]
library.tlx_result_free.argtypes = [ctypes.c_void_p]
options = library.tlx_options_new()
library.tlx_options_set_measures(options, int(sys.argv[2], 0))
for path in sys.argv[3:]:
    result = ctypes.c_void_p()
    if library.tlx_analyze_file(path.encode(), options, ctypes.byref(result)) != 0:
        sys.exit("analysis failed: " + path)
    library.tlx_result_free(result)
"""

# (label, measure flags): each stage adds one measure to the ones above it.
STAGES = [("decoding alone", 0x0), ("+ sample and true peak", 0x1),
          ("+ loudness (K-weighting, gating, range)", 0x3), ("+ key", 0x7),
          ("+ tempo (all of analyze)", 0x17)]


def analysis_library(tonalyx):
    """The analysis library the tool is linked with, as the loader finds it."""
    listing = subprocess.run(["ldd", tonalyx], capture_output=True, text=True).stdout
    found = re.search(r"libtonalyx-analysis\.so\.\d+ => (\S+)", listing)
    return found.group(1) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tonalyx")
    parser.add_argument("--tracks", type=int, default=41)
    parser.add_argument("--repeat", type=int, default=3)
    options = parser.parse_args()

    tracks = []
    for track in package_tracks():
        if len(tracks) == options.tracks:
            break
        if duration(track) >= 30.0:
            tracks.append(track)
    if len(tracks) < 40 and options.tracks >= 40:
        sys.exit(f"only {len(tracks)} usable tracks; run scripts/install-deps.sh --bench")

    with tempfile.TemporaryDirectory(prefix="tonalyx-bench-") as folder:
        mp3_folder = os.path.join(folder, "mp3")
        wav_folder = os.path.join(folder, "wav")
        os.makedirs(mp3_folder)
        os.makedirs(wav_folder)
        mp3s, wavs = [], []
        for number, track in enumerate(tracks):
            mp3s.append(os.path.join(mp3_folder, f"{number:03}.mp3"))
            wavs.append(os.path.join(wav_folder, f"{number:03}.wav"))
            ffmpeg("-i", track, "-vn", "-c:a", "libmp3lame", "-b:a", "128k", mp3s[-1])
            ffmpeg("-i", mp3s[-1], "-c:a", "pcm_s16le", wavs[-1])
        minutes = sum(duration(m) for m in mp3s) / 60.0
        print(f"{len(tracks)} tracks, {minutes:.0f} minutes, from: {', '.join(PACKAGES)}")

        analyze = [options.tonalyx, "analyze", "--json"]
        # Each command set runs `--repeat` times, the sets taking turns, and
        # the least time of each counts: other work on the machine only ever
        # adds time. The CPU-time ratios compare commands run on one and the
        # same core, since the cores of a virtual machine need not be equally
        # fast; the wall-time ratios let the system place the work.
        core = {min(os.sched_getaffinity(0))}
        command_sets = {
            "mpg123": ([["mpg123", "-q", "-s", m] for m in mp3s], core),
            "ebur128": ([["ffmpeg", "-nostdin", "-v", "error", "-i", m, "-af",
                          "ebur128=peak=true", "-f", "null", "-"] for m in mp3s], core),
            "MP3 CPU": ([analyze + ["--jobs", "1", mp3_folder]], core),
        }
        library = analysis_library(options.tonalyx)
        if library:
            for label, measures in STAGES:
                command_sets[label] = (
                    [[sys.executable, "-c", STAGE_RUNNER, library, hex(measures)] + mp3s], core)
        for label, folder_path in (("MP3", mp3_folder), ("WAV", wav_folder)):
            for jobs in ("1", "2"):
                command_sets[f"{label} --jobs {jobs}"] = (
                    [analyze + ["--jobs", jobs, folder_path]], None)
        best = {}
        for _ in range(options.repeat):
            for name, (commands, cores) in command_sets.items():
                cpu, wall, _ = run_measured(commands, cores)
                previous = best.get(name, (float("inf"), float("inf")))
                best[name] = (min(previous[0], cpu), min(previous[1], wall))
        mpg123_cpu, ebur128_cpu, analyze_cpu = (best[name][0]
                                                for name in ("mpg123", "ebur128", "MP3 CPU"))
        print(f"\nCPU seconds on core {min(core)} (least of {options.repeat} runs): "
              f"analyze --jobs 1 {analyze_cpu:.1f}, mpg123 -s {mpg123_cpu:.1f}, "
              f"ffmpeg -af ebur128=peak=true {ebur128_cpu:.1f}")
        print(f"  analyze --jobs 1 CPU / mpg123 -s CPU:                    "
              f"{analyze_cpu / mpg123_cpu:.3f}  (target <= 1.10)")
        print(f"  analyze --jobs 1 CPU / ffmpeg -af ebur128=peak=true CPU: "
              f"{analyze_cpu / ebur128_cpu:.3f}  (target <= 0.25)")
        if library:
            print(f"\nWhat each measure adds, through the analysis interface (CPU seconds on "
                  f"core {min(core)}, and as a share of mpg123 -s):")
            previous = 0.0
            for label, _ in STAGES:
                cpu = best[label][0]
                print(f"  {label:<42} {cpu - previous:+6.2f} s  {(cpu - previous) / mpg123_cpu:+.2f}"
                      f"  (total {cpu / mpg123_cpu:.2f})")
                previous = cpu
        for label in ("MP3", "WAV"):
            one_wall = best[f"{label} --jobs 1"][1]
            two_wall = best[f"{label} --jobs 2"][1]
            print(f"\n{label}: analyze --jobs 1: {one_wall:.1f} s wall; "
                  f"--jobs 2: {two_wall:.1f} s wall")
            print(f"  analyze --jobs 2 wall / --jobs 1 wall:         {two_wall / one_wall:.2f}"
                  f"  (target <= 0.60, {os.cpu_count()} cores)")

        # Two hour-long files: the tracks played back to back, once as WAV
        # and once as MP3.
        playlist = os.path.join(folder, "playlist.txt")
        with open(playlist, "w") as listing:
            for wav in wavs * (int(60 / minutes) + 1):
                listing.write(f"file '{wav}'\n")
        long_wav = os.path.join(folder, "hour.wav")
        long_mp3 = os.path.join(folder, "hour.mp3")
        ffmpeg("-f", "concat", "-safe", "0", "-i", playlist, "-t", "3600", "-c:a", "pcm_s16le",
               long_wav)
        ffmpeg("-i", long_wav, "-c:a", "libmp3lame", "-b:a", "128k", long_mp3)
        _, _, peak = run_measured([analyze + ["--jobs", "2", long_wav, long_mp3]])
        print(f"\nPeak memory of analyze --jobs 2 on a 60-minute WAV and a 60-minute MP3: "
              f"{peak / 1024:.1f} MiB  (target <= 96)")


if __name__ == "__main__":
    main()
