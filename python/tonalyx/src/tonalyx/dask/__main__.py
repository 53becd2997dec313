"""python -m tonalyx.dask: analyse folders on a Dask cluster into a JSON Lines file."""

from __future__ import annotations

import argparse
import multiprocessing
import os
import sys
from contextlib import ExitStack, suppress
from typing import List, NoReturn, Optional, TextIO

from distributed import Client, LocalCluster

from ..analysis import to_json_line
from ..discovery import audio_files
from . import DEFAULT_BATCH_SIZE, analyze

DEFAULT_STARTUP_TIMEOUT = 60
_CLOSE_TIMEOUT = 10


class ClusterStartError(RuntimeError):
    """The local cluster's workers did not all join in time."""


def _local_cluster_client(stack: ExitStack, workers: int, timeout: float) -> Client:
    """A client of a new local cluster once all its workers have joined.

    The workers are started after the scheduler and awaited with a deadline: a
    worker that dies while starting is restarted by its nanny, and one that
    keeps dying ends the wait with ClusterStartError instead of a start-up that
    never returns.
    """
    cluster = LocalCluster(n_workers=0, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    try:
        cluster.scale(workers)
        with ExitStack() as on_failure:
            client = on_failure.enter_context(Client(cluster.scheduler_address, timeout=timeout))
            client.wait_for_workers(workers, timeout=timeout)
            on_failure.pop_all()
    except (OSError, TimeoutError) as error:
        joined = 0
        with suppress(Exception):
            joined = len(cluster.scheduler_info.get("workers", {}))
        with suppress(Exception):
            cluster.close(timeout=_CLOSE_TIMEOUT)
        raise ClusterStartError(
            f"the local cluster did not start: {joined} of {workers} workers joined within "
            f"{timeout:g} s (their log above says why)") from error
    stack.enter_context(cluster)
    return stack.enter_context(client)


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m tonalyx.dask",
        description="Analyse the .wav and .mp3 files in folders (searched recursively) on a Dask "
                    "cluster. The workers open the files themselves, so the paths must be "
                    "visible to them under the same names.")
    parser.add_argument("paths", nargs="+", metavar="FOLDER", help="folders or files")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the cluster's scheduler, e.g. tcp://10.0.0.5:8786 (default: start a "
                             "local cluster on this machine)")
    parser.add_argument("--output", default="-", metavar="FILE",
                        help="JSON Lines file for the results (default: standard output)")
    parser.add_argument("--workers", type=int, default=None,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--startup-timeout", type=float, default=DEFAULT_STARTUP_TIMEOUT,
                        metavar="SECONDS",
                        help="how long to wait for the local cluster's workers to join "
                             f"(default: {DEFAULT_STARTUP_TIMEOUT})")
    parser.add_argument("--batch-size", type=int, default=DEFAULT_BATCH_SIZE,
                        help=f"files per task (default: {DEFAULT_BATCH_SIZE})")
    parser.add_argument("--max-seconds", type=int, default=0,
                        help="analyse the key over the opening seconds only (0: whole file)")
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    parser = _parser()
    options = parser.parse_args(argv)
    for name in ("workers", "batch_size"):
        if getattr(options, name) is not None and getattr(options, name) < 1:
            parser.error(f"--{name.replace('_', '-')} must be at least 1")
    if options.max_seconds < 0:
        parser.error("--max-seconds must not be negative")
    if not options.startup_timeout > 0:
        parser.error("--startup-timeout must be more than 0")

    files = list(audio_files(options.paths))
    try:
        failed = _run(options, files)
    except ClusterStartError as error:
        print(f"tonalyx.dask: {error}", file=sys.stderr)
        _end_at_once(1)
    print(f"{len(files)} files analysed, {failed} failed", file=sys.stderr)
    return 1 if failed else 0


def _end_at_once(status: int) -> NoReturn:
    """Ends the process without the interpreter's shutdown.

    A cluster whose workers never joined may still be starting worker
    processes from its threads, and the interpreter's shutdown can then
    crash: its worker processes are killed and the process ends here.
    """
    for child in multiprocessing.active_children():
        child.kill()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)


def _run(options: argparse.Namespace, files: List[str]) -> int:
    """Analyses files on the cluster into the output; the number that failed."""
    failed = 0
    with ExitStack() as stack:
        if options.scheduler:
            client = stack.enter_context(Client(options.scheduler))
        else:
            client = _local_cluster_client(stack, options.workers or os.cpu_count() or 1,
                                           options.startup_timeout)
        # Opened once the cluster runs, so that a failed start leaves the file alone.
        output: TextIO = sys.stdout
        if options.output != "-":
            output = stack.enter_context(open(options.output, "w", encoding="utf-8"))
        for done, result in enumerate(
                analyze(files, client, batch_size=options.batch_size,
                        max_seconds=options.max_seconds), start=1):
            failed += "error" in result
            output.write(to_json_line(result) + "\n")
            output.flush()
            if sys.stderr.isatty():
                print(f"\r{done}/{len(files)} files", end="", file=sys.stderr, flush=True)
    if sys.stderr.isatty():
        print(file=sys.stderr)
    return failed


if __name__ == "__main__":
    sys.exit(main())
