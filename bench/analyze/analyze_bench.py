#!/usr/bin/env python3
"""tonalyx analyze on real music, against reference tools measured in the same run.

Converts the Ogg soundtracks of Debian's game-music packages (installed by
scripts/install-deps.sh --bench) to 128 kbit/s MP3 and to WAV in a temporary
folder, then prints:
  - CPU time of `analyze --jobs 1` over the MP3s / CPU time of decoding them
    with `mpg123 -s` (target <= 1.10) and / of `ffmpeg -af ebur128=peak=true`
    (<= 0.25), each command pinned to one and the same core;
  - wall time of `analyze --jobs 2` / `--jobs 1` (target <= 0.6 on 2 cores);
  - peak memory of `analyze --jobs 2` on two 60-minute files (<= 96 MiB).

Usage: analyze_bench.py PATH/TO/tonalyx [--tracks N] [--repeat N]
"""
import argparse
import os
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
              f"{analyze_cpu / mpg123_cpu:.2f}  (target <= 1.10)")
        print(f"  analyze --jobs 1 CPU / ffmpeg -af ebur128=peak=true CPU: "
              f"{analyze_cpu / ebur128_cpu:.2f}  (target <= 0.25)")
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
