"""python -m tonalyx.dask: analyse folders on a Dask cluster into a JSON Lines file."""

from __future__ import annotations

import argparse
import os
import sys
from contextlib import ExitStack
from typing import List, Optional, TextIO

from distributed import Client, LocalCluster

from ..analysis import audio_files, to_json_line
from . import DEFAULT_BATCH_SIZE, analyze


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

    files = list(audio_files(options.paths))
    failed = 0
    with ExitStack() as stack:
        output: TextIO = sys.stdout
        if options.output != "-":
            output = stack.enter_context(open(options.output, "w", encoding="utf-8"))
        if options.scheduler:
            client = stack.enter_context(Client(options.scheduler))
        else:
            cluster = stack.enter_context(LocalCluster(
                n_workers=options.workers or os.cpu_count() or 1, threads_per_worker=1,
                processes=True, dashboard_address=None))
            client = stack.enter_context(Client(cluster))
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
    print(f"{len(files)} files analysed, {failed} failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
