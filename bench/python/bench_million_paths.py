#!/usr/bin/env python3
"""Client and scheduler memory while tonalyx.dask.analyze goes through a million paths.

The paths name files that do not exist, so the workers' work is nothing and
what is measured is the path itself: the client's window of batches, the
scheduler's tasks, the results coming back. Prints the resident memory of
the client and of the scheduler (sampled as results arrive) at the start and
at their peak, and the rate.

Usage (from the source tree, after building the libraries):
  TONALYX_LIBRARY=build/library/libtonalyx.so PYTHONPATH=python/tonalyx/src \\
    /usr/bin/python3 bench/python/bench_million_paths.py [--paths 1000000] [--batch-size 256]
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time
from contextlib import ExitStack
from pathlib import Path
from typing import Iterator, List

import psutil
from distributed import Client

import tonalyx.dask

MIB = 1024 * 1024


def scheduler_rss() -> int:
    return int(psutil.Process().memory_info().rss)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--paths", type=int, default=1_000_000)
    parser.add_argument("--batch-size", type=int, default=256)
    parser.add_argument("--workers", type=int, default=2)
    options = parser.parse_args()

    def paths() -> Iterator[str]:
        for n in range(options.paths):
            yield f"/nonexistent/collection/{n // 1000:04}/track{n:07}.mp3"

    client_process = psutil.Process()
    # The scheduler in a process of its own (a LocalCluster's shares this
    # one's), so that each memory figure is its own.
    with tempfile.TemporaryDirectory() as folder, ExitStack() as stack:
        address_file = str(Path(folder) / "scheduler.json")
        started: List[subprocess.Popen[bytes]] = []
        stack.callback(lambda: [process.kill() for process in started])
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--no-dashboard",
             "--port", "0", "--scheduler-file", address_file], **quiet))  # type: ignore[call-overload]
        deadline = time.monotonic() + 60
        while not os.path.exists(address_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        for _ in range(options.workers):
            started.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", "--nthreads", "1",
                 "--no-dashboard", "--scheduler-file", address_file], **quiet))  # type: ignore[call-overload]
        client = stack.enter_context(Client(scheduler_file=address_file, timeout=60))
        client.wait_for_workers(options.workers, timeout=60)
        client_start = client_process.memory_info().rss
        scheduler_start = client.run_on_scheduler(scheduler_rss)
        client_peak, scheduler_peak = client_start, scheduler_start
        start = time.perf_counter()
        done = failed = 0
        for result in tonalyx.dask.analyze(paths(), client, batch_size=options.batch_size):
            done += 1
            failed += result.get("error") != "file not found"
            if done % (options.batch_size * 50) == 0:
                client_peak = max(client_peak, client_process.memory_info().rss)
                scheduler_peak = max(scheduler_peak, client.run_on_scheduler(scheduler_rss))
        wall = time.perf_counter() - start
    if done != options.paths or failed:
        sys.exit(f"{done} results of {options.paths}, {failed} unexpected")
    print(f"{done} paths in batches of {options.batch_size}, {options.workers} workers: "
          f"{wall:.1f} s, {done / wall:.0f} paths/s, {done / options.batch_size / wall:.0f} "
          f"tasks/s; load average {os.getloadavg()[0]:.1f}")
    print(f"client RSS:    {client_start / MIB:7.1f} MiB at the start, peak {client_peak / MIB:7.1f} MiB")
    print(f"scheduler RSS: {scheduler_start / MIB:7.1f} MiB at the start, "
          f"peak {scheduler_peak / MIB:7.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
