#!/usr/bin/env python3
"""Cost of the Python package over the library, on real music.

Converts Debian's game soundtracks (Ogg files of the packages below) to MP3
or WAV at bench time, then measures in one run:

- CPU time of analysing every file with the package, one thread, against a
  C loop making the same export calls (python_layer_reference), both after
  one file that readies the library's process-wide tables;
- wall time of tonalyx.analyze with 2 threads against 1 thread;
- wall time of tonalyx.dask.analyze on a LocalCluster of 2 worker processes
  against tonalyx.analyze with 2 threads (cluster start-up shown apart);
- a Dask task's own overhead against the work of one batch.

Usage (from the source tree, after building):
  scripts/install-deps.sh --bench
  TONALYX_LIBRARY=build/library/libtonalyx.so PYTHONPATH=python/tonalyx/src \\
    /usr/bin/python3 bench/python/bench_python_layer.py --build build
"""

from __future__ import annotations

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable, List, Optional, Tuple

import tonalyx
import tonalyx.dask
from tonalyx.analysis import analyze_batch

MUSIC_PACKAGES = ("fb-music-high", "singularity-music", "asc-music", "hyperrogue-music",
                  "drascula-music", "planetblupi-music-ogg")
MIN_SOURCE_BYTES = 500_000  # leaves out jingles and short effects


def music_sources() -> List[str]:
    found = []
    for package in MUSIC_PACKAGES:
        listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
        for line in listing.stdout.splitlines():
            if line.lower().endswith((".ogg", ".mp3")) and os.path.isfile(line) \
                    and os.path.getsize(line) >= MIN_SOURCE_BYTES:
                found.append(line)
    return sorted(found)


def convert(sources: List[str], folder: Path, audio_format: str, seconds: int,
            wanted: int) -> List[str]:
    """The first ``wanted`` sources that convert; a few of the packaged files do not."""
    def one(numbered: Tuple[int, str]) -> Optional[str]:
        index, source = numbered
        target = folder / f"track{index:03}.{audio_format}"
        codec = ["-b:a", "128k"] if audio_format == "mp3" else ["-c:a", "pcm_s16le"]
        done = subprocess.run(["ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", source,
                               "-t", str(seconds), "-ac", "2", "-ar", "44100", *codec, str(target)])
        return str(target) if done.returncode == 0 else None

    converted: List[str] = []
    numbered = list(enumerate(sources))
    with ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        while len(converted) < wanted and numbered:
            chunk, numbered = numbered[:wanted - len(converted)], numbered[wanted - len(converted):]
            converted += [path for path in pool.map(one, chunk) if path is not None]
    if len(converted) < wanted:
        sys.exit(f"only {len(converted)} of the packaged tracks convert; {wanted} needed")
    return converted


def timed(work: Callable[[], object]) -> Tuple[float, float, object]:
    """Wall and CPU seconds (this process) of one call, and its value."""
    wall, cpu = time.perf_counter(), time.process_time()
    value = work()
    return time.perf_counter() - wall, time.process_time() - cpu, value


def check_same_work(reference_lines: List[str], results: List[dict]) -> None:
    by_file = {r["file"]: r for r in results}
    for line in reference_lines:
        path, _, _, frames, _, _, key = line.split("\t")
        result = by_file[path]
        if result.get("frames") != int(frames) or result.get("key_code", -1) != int(key):
            sys.exit(f"the C loop and the package disagree on {path}: {line!r} / {result}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--tracks", type=int, default=40)
    parser.add_argument("--seconds", type=int, default=180, help="length kept of each track")
    parser.add_argument("--format", choices=("mp3", "wav"), default="mp3")
    parser.add_argument("--batch-size", type=int, default=tonalyx.dask.DEFAULT_BATCH_SIZE)
    parser.add_argument("--repeat", type=int, default=2, help="runs of each measure")
    options = parser.parse_args()
    load_before = os.getloadavg()[0]

    reference = Path(options.build) / "bench/python/python_layer_reference"
    sources = music_sources()
    if len(sources) < options.tracks:
        sys.exit(f"{len(sources)} tracks found in {', '.join(MUSIC_PACKAGES)}; "
                 f"{options.tracks} needed (scripts/install-deps.sh --bench installs them)")
    with tempfile.TemporaryDirectory(prefix="tonalyx-bench-") as folder:
        files = convert(sources, Path(folder), options.format, options.seconds, options.tracks)
        # Each measure is the best of its repeats, taken in turns so that a
        # change of load on the machine falls on all of them alike.
        c_cpu = one_cpu = one_wall = two_cpu = two_wall = dask_wall = math.inf
        tonalyx.analyze_file(files[0])  # process-wide tables, as the C loop does
        for _ in range(options.repeat):
            run = subprocess.run([str(reference), *files], capture_output=True, text=True,
                                 check=True)
            c_cpu = min(c_cpu, float(run.stderr))
            wall, cpu, results = timed(lambda: list(tonalyx.analyze(files, jobs=1)))
            check_same_work(run.stdout.splitlines(), results)
            one_wall, one_cpu = min(one_wall, wall), min(one_cpu, cpu)
            wall, cpu, _ = timed(lambda: list(tonalyx.analyze(files, jobs=2)))
            two_wall, two_cpu = min(two_wall, wall), min(two_cpu, cpu)
        minutes = sum(r.get("duration_s", 0) for r in results) / 60

        from distributed import Client, LocalCluster
        start_wall = time.perf_counter()
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            client.wait_for_workers(2)
            start_wall = time.perf_counter() - start_wall
            for _ in range(options.repeat):
                dask_wall = min(dask_wall, timed(lambda: list(tonalyx.dask.analyze(
                    files, client, batch_size=options.batch_size)))[0])
            empty = 200
            task_wall, _, _ = timed(lambda: client.gather(
                [client.submit(analyze_batch, [], pure=False) for _ in range(empty)]))
        # Two workers run empty tasks side by side: per task, one worker's share.
        task_overhead = task_wall * 2 / empty
        batch_work = one_cpu / len(files) * options.batch_size

    print(f"{len(files)} tracks, {minutes:.1f} minutes, {options.format}; best of "
          f"{options.repeat}; load average {load_before:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after")
    print(f"C loop over the exports: {c_cpu:7.2f} s CPU")
    print(f"tonalyx.analyze, 1 thread: {one_cpu:7.2f} s CPU, {one_wall:6.2f} s wall")
    # With other load on the machine, the 2 threads share fewer than 2 cores:
    # their CPU time shows whether running side by side costs anything.
    print(f"tonalyx.analyze, 2 threads: {two_cpu:7.2f} s CPU, {two_wall:6.2f} s wall")
    print(f"tonalyx.dask.analyze, 2 workers: {dask_wall:6.2f} s wall "
          f"(cluster start-up {start_wall:.2f} s)")
    print(f"Dask task overhead: {task_overhead * 1000:.1f} ms per task, "
          f"batches of {options.batch_size} files take {batch_work:.2f} s of CPU")
    print("ratios:")
    print(f"  Python layer CPU / C loop CPU:       {one_cpu / c_cpu:.3f}  (target <= 1.05)")
    print(f"  analyze 2 threads / 1 thread, wall:  {two_wall / one_wall:.3f}  (target <= 0.60)")
    print(f"  Dask 2 workers / 2 threads, wall:    {dask_wall / two_wall:.3f}  (target <= 1.25)")
    print(f"  Dask task overhead / batch work:     {task_overhead / batch_work:.4f}  "
          f"(target <= 0.05)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
