"""python -m tonalyx.dask: analyse folders on a Dask cluster into a JSON Lines file."""

from __future__ import annotations

import argparse
import logging
import multiprocessing
import os
import sys
from contextlib import ExitStack, suppress
from typing import Any, List, NoReturn, Optional, TextIO

from distributed import Client, LocalCluster

from ..discovery import audio_files
from . import DEFAULT_BATCH_SIZE, analyze
from .inputs import ResumeList, read_path_list
from .progress import Progress

# The distributed package has no type hints: its classes go through Any.
_Client: Any = Client
_LocalCluster: Any = LocalCluster
EXIT_INTERRUPTED = 130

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
    cluster = _LocalCluster(n_workers=0, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    try:
        cluster.scale(workers)
        with ExitStack() as on_failure:
            client: Client = on_failure.enter_context(
                _Client(cluster.scheduler_address, timeout=timeout))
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
    entered: Client = stack.enter_context(client)
    return entered


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m tonalyx.dask",
        description="Analyse the audio files in folders (searched recursively, as the tonalyx "
                    "tool searches them) on a Dask cluster, into JSON Lines as "
                    "'tonalyx analyze --json' writes them. The workers open the files "
                    "themselves, so the paths must be visible to them under the same names.")
    parser.add_argument("paths", nargs="*", metavar="PATH", help="folders or files")
    parser.add_argument("--files-from", action="append", default=[], metavar="FILE",
                        help="also analyse the paths listed in FILE, one per line ('-': "
                             "standard input); may be given more than once")
    parser.add_argument("-0", "--null", action="store_true",
                        help="the --files-from lists are separated by NUL characters")
    parser.add_argument("--resume", metavar="FILE",
                        help="skip files an earlier output already measured (same size and "
                             "modification time); files that failed are analysed again")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the cluster's scheduler, e.g. tcp://10.0.0.5:8786 (default: start a "
                             "local cluster on this machine)")
    parser.add_argument("--output", default="-", metavar="FILE",
                        help="JSON Lines file for the results (default: standard output); an "
                             "existing file is refused unless --append is given")
    parser.add_argument("--append", action="store_true",
                        help="add to the --output file when it exists")
    parser.add_argument("--workers", type=int, default=None,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--startup-timeout", type=float, default=DEFAULT_STARTUP_TIMEOUT,
                        metavar="SECONDS",
                        help="how long to wait for the local cluster's workers to join "
                             f"(default: {DEFAULT_STARTUP_TIMEOUT})")
    parser.add_argument("--batch-size", type=int, default=DEFAULT_BATCH_SIZE,
                        help=f"files per task (default: {DEFAULT_BATCH_SIZE})")
    parser.add_argument("--probe", metavar="PATH",
                        help="a file or folder every worker must be able to read, checked when "
                             "a worker joins and whenever it finds a file missing; a worker "
                             "that cannot read it while others can is left out (default: the "
                             "first PATH, or the first file listed)")
    parser.add_argument("--max-seconds", type=int, default=0,
                        help="analyse the key over the opening seconds only (0: whole file)")
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    parser = _parser()
    options = parser.parse_args(argv)
    # Workers left out of the run, and folders that cannot be read, are said here.
    warnings = logging.StreamHandler(sys.stderr)
    warnings.setLevel(logging.WARNING)
    logging.getLogger("tonalyx").addHandler(warnings)
    for name in ("workers", "batch_size"):
        if getattr(options, name) is not None and getattr(options, name) < 1:
            parser.error(f"--{name.replace('_', '-')} must be at least 1")
    if options.max_seconds < 0:
        parser.error("--max-seconds must not be negative")
    if not options.startup_timeout > 0:
        parser.error("--startup-timeout must be more than 0")
    if not options.paths and not options.files_from:
        parser.error("name folders or files, or --files-from a list of them")
    if options.output != "-" and not options.append and os.path.lexists(options.output):
        parser.error(f"--output {options.output} exists; add --append to add to it, or name "
                     "another file")

    try:
        files = _files(options)
    except OSError as error:
        print(f"tonalyx.dask: {error.filename or ''}: {error.strerror}", file=sys.stderr)
        return 2
    except ValueError as error:
        print(f"tonalyx.dask: {error}", file=sys.stderr)
        return 2
    failed = 0
    written = [0]
    try:
        failed = _run(options, files, written)
    except ClusterStartError as error:
        print(f"tonalyx.dask: {error}", file=sys.stderr)
        _end_at_once(1)
    except KeyboardInterrupt:
        # Every line written so far is flushed; the cluster's processes are
        # ended without the interpreter's shutdown, which would report them.
        print(f"\ntonalyx.dask: interrupted; {written[0]} results written", file=sys.stderr)
        _end_at_once(EXIT_INTERRUPTED)
    print(f"{len(files)} files analysed, {failed} failed", file=sys.stderr)
    return 1 if failed else 0


def _files(options: argparse.Namespace) -> List[str]:
    """The files to analyse: the arguments and lists searched as the tool does, less
    those an earlier output already measured. Sets ``options.probe`` to the first path
    given when none was named."""
    given: List[str] = list(options.paths)
    for listed in options.files_from:
        given += read_path_list(listed, b"\0" if options.null else b"\n")
    if options.probe is None and given:
        options.probe = given[0]
    problems: List[str] = []
    files = list(audio_files(given, problems))
    for problem in problems:
        print(f"tonalyx.dask: {problem}", file=sys.stderr)
    if options.resume:
        done = ResumeList.load(options.resume)
        remaining = [path for path in files if not done.already_done(path)]
        print(f"tonalyx.dask: --resume: {len(files) - len(remaining)} files already measured",
              file=sys.stderr)
        files = remaining
    return files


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


def _run(options: argparse.Namespace, files: List[str], written: List[int]) -> int:
    """Analyses files on the cluster into the output; the number that failed.

    ``written[0]`` counts the lines written, each flushed at once so that an
    interrupted run keeps them.
    """
    failed = 0
    progress: Optional[Progress] = None
    with ExitStack() as stack:
        if options.scheduler:
            client = stack.enter_context(_Client(options.scheduler))
        else:
            client = _local_cluster_client(stack, options.workers or os.cpu_count() or 1,
                                           options.startup_timeout)
        # Opened once the cluster runs, so that a failed start leaves the file alone.
        output: TextIO = sys.stdout
        if options.output != "-":
            # "x": an output that appeared since the check is not overwritten either.
            output = stack.enter_context(
                open(options.output, "a", encoding="utf-8") if options.append
                else open(options.output, "x", encoding="utf-8"))
        if sys.stderr.isatty():
            progress = Progress(sys.stderr, len(files))
            stack.callback(progress.close)
        for result in analyze(files, client, batch_size=options.batch_size,
                              max_seconds=options.max_seconds, probe=options.probe):
            failed += not result.ok
            output.write(result.to_json() + "\n")
            output.flush()
            written[0] += 1
            if progress is not None:
                progress.update(written[0], failed, force=written[0] == len(files))
    return failed


if __name__ == "__main__":
    sys.exit(main())
