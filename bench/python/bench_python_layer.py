#!/usr/bin/env python3
"""Cost of the Python package and its cluster path against the tonalyx tool, on real music.

Converts Debian's game soundtracks (Ogg files of the packages below) to MP3
or WAV at bench time, then measures in one run, each the best of its
repeats, taken in turns:

- CPU time of tonalyx.analyze(jobs=2) against `tonalyx analyze --jobs 2
  --json` on the same files (the lines must be the same);
- wall time of tonalyx.dask.analyze on a LocalCluster of 2 single-threaded
  worker processes against the tool's --jobs 2 (cluster start-up apart);
- a Dask task's own overhead against the work of one batch, and the
  client's CPU per task (one-file tasks on missing files);
- the peak memory of a worker analysing a 60-minute MP3, above the same
  worker idle (its peak reset through /proc/self/clear_refs first).

Usage (from the source tree, after building the libraries and the tool):
  scripts/install-deps.sh --bench
  TONALYX_LIBRARY=build/library/libtonalyx.so PYTHONPATH=python/tonalyx/src \\
    /usr/bin/python3 bench/python/bench_python_layer.py --build build
"""

from __future__ import annotations

import argparse
import json
import math
import os
import resource
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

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


def run_tool(tool: str, files: List[str]) -> Tuple[float, float, Dict[str, str]]:
    """Wall and CPU seconds of `tonalyx analyze --jobs 2 --json`, and its lines by file."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = time.perf_counter()
    done = subprocess.run([tool, "analyze", "--jobs", "2", "--json", *files],
                          capture_output=True, text=True, check=True)
    wall = time.perf_counter() - wall
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    lines = {json.loads(line)["file"]: line for line in done.stdout.splitlines()}
    return wall, cpu, lines


def long_file(source: str, folder: Path, minutes: int) -> str:
    """One track looped to ``minutes`` minutes, as 128 kbit/s MP3."""
    target = folder / f"long{minutes}.mp3"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "quiet", "-y", "-stream_loop", "-1", "-i", source,
                    "-t", str(minutes * 60), "-ac", "2", "-ar", "44100", "-b:a", "128k",
                    str(target)], check=True)
    return str(target)


def _status_kib(name: str) -> int:
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {name} in /proc/self/status")


def idle_rss_after_reset() -> int:
    """Run on a worker: its resident memory now, in KiB, with its peak reset to it."""
    with open("/proc/self/clear_refs", "w", encoding="ascii") as clear:
        clear.write("5")
    return _status_kib("VmRSS")


def peak_rss() -> int:
    """Run on a worker: its peak resident memory since the reset, in KiB."""
    return _status_kib("VmHWM")


def worker_peak_above_idle(client: object, path: str, warm_up: str) -> Tuple[float, float]:
    """MiB a worker's peak rises above its idle size while it analyses ``path``, and the
    idle size."""
    cluster: object = client
    worker = sorted(cluster.scheduler_info()["workers"])[0]  # type: ignore[attr-defined]
    # The worker has loaded the libraries and analysed a file before: idle, not new.
    cluster.submit(analyze_batch, [warm_up], workers=[worker],  # type: ignore[attr-defined]
                   pure=False).result()
    idle = cluster.run(idle_rss_after_reset, workers=[worker])[worker]  # type: ignore
    result = cluster.submit(analyze_batch, [path], workers=[worker],  # type: ignore
                            pure=False).result()
    if "error" in result[0]:
        sys.exit(f"the long file failed: {result[0]['error']}")
    peak = cluster.run(peak_rss, workers=[worker])[worker]  # type: ignore[attr-defined]
    return (peak - idle) / 1024, idle / 1024


def client_cpu_per_task(client: object, tasks: int) -> float:
    """Seconds of the client's CPU per one-file task, on files that do not exist (so
    that the task is all overhead)."""
    with tempfile.TemporaryDirectory() as empty:
        paths = [os.path.join(empty, f"missing{n}.wav") for n in range(tasks)]
        _, cpu, _ = timed(lambda: list(tonalyx.dask.analyze(
            paths, client, batch_size=1, check_missing=False)))  # type: ignore[arg-type]
    return cpu / tasks


def check_same_work(lines: Dict[str, str], results: List[tonalyx.Result]) -> None:
    for result in results:
        if result.to_json() != lines.get(result["file"]):
            sys.exit(f"the tool and the package disagree on {result['file']}:\n"
                     f"  {lines.get(result['file'])}\n  {result.to_json()}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--tracks", type=int, default=40)
    parser.add_argument("--seconds", type=int, default=180, help="length kept of each track")
    parser.add_argument("--format", choices=("mp3", "wav"), default="mp3")
    parser.add_argument("--batch-size", type=int, default=tonalyx.dask.DEFAULT_BATCH_SIZE)
    parser.add_argument("--repeat", type=int, default=2, help="runs of each measure")
    parser.add_argument("--long-minutes", type=int, default=60,
                        help="length of the file for the worker's memory (0: leave it out)")
    options = parser.parse_args()
    load_before = os.getloadavg()[0]

    tool = str(Path(options.build) / "tools/tonalyx/tonalyx")
    sources = music_sources()
    if len(sources) < options.tracks:
        sys.exit(f"{len(sources)} tracks found in {', '.join(MUSIC_PACKAGES)}; "
                 f"{options.tracks} needed (scripts/install-deps.sh --bench installs them)")
    with tempfile.TemporaryDirectory(prefix="tonalyx-bench-") as folder:
        files = convert(sources, Path(folder), options.format, options.seconds, options.tracks)
        tool_cpu = tool_wall = py_cpu = py_wall = dask_wall = math.inf
        tonalyx.analyze_file(files[0])  # loads the library before the clock runs
        for _ in range(options.repeat):
            wall, cpu, lines = run_tool(tool, files)
            tool_wall, tool_cpu = min(tool_wall, wall), min(tool_cpu, cpu)
            wall, cpu, results = timed(lambda: list(tonalyx.analyze(files, jobs=2)))
            check_same_work(lines, results)  # type: ignore[arg-type]
            py_wall, py_cpu = min(py_wall, wall), min(py_cpu, cpu)
        minutes = sum(r.get("duration_s", 0) for r in results) / 60  # type: ignore[attr-defined]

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
            client_cpu = client_cpu_per_task(client, 400)
            if options.long_minutes:
                long_path = long_file(sources[0], Path(folder), options.long_minutes)
                worker_peak, worker_idle = worker_peak_above_idle(client, long_path, files[0])
        # Two workers run empty tasks side by side: per task, one worker's share.
        task_overhead = task_wall * 2 / empty
        batch_work = py_cpu / len(files) * options.batch_size

    print(f"{len(files)} tracks, {minutes:.1f} minutes, {options.format}; best of "
          f"{options.repeat}; load average {load_before:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after")
    print(f"tool analyze --jobs 2 --json: {tool_cpu:7.2f} s CPU, {tool_wall:6.2f} s wall")
    print(f"tonalyx.analyze, 2 threads:   {py_cpu:7.2f} s CPU, {py_wall:6.2f} s wall")
    print(f"tonalyx.dask.analyze, 2 workers: {dask_wall:6.2f} s wall "
          f"(cluster start-up {start_wall:.2f} s)")
    print(f"Dask task overhead: {task_overhead * 1000:.1f} ms per task, "
          f"batches of {options.batch_size} files take {batch_work:.2f} s of CPU")
    print(f"client CPU per task: {client_cpu * 1000:.2f} ms")
    if options.long_minutes:
        print(f"worker on a {options.long_minutes}-minute MP3: peak {worker_peak:.1f} MiB above "
              f"idle ({worker_idle:.1f} MiB)")
    print("ratios:")
    print(f"  analyze(jobs=2) CPU / tool CPU:      {py_cpu / tool_cpu:.3f}  (target <= 1.05)")
    print(f"  Dask 2 workers / tool --jobs 2, wall: {dask_wall / tool_wall:.3f}  (target <= 1.15)")
    print(f"  Dask task overhead / batch work:     {task_overhead / batch_work:.4f}  "
          f"(target <= 0.05)")
    if options.long_minutes:
        print(f"  worker peak above idle, {options.long_minutes}-minute file: "
              f"{worker_peak:.1f} MiB (target <= 64)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
