"""Checks a worker passes before its results count: the libraries load, the collection is there.

A worker that cannot load the library, or on which the collection is not
mounted, would turn every file it is given into an error that is not the
file's. Each worker checks itself when it joins (a worker plugin) and again
whenever a batch finds a file missing; the client compares the workers'
answers and leaves out the ones that differ from the rest.
"""

from __future__ import annotations

import os
import stat
import threading
from dataclasses import dataclass
from typing import Any, Dict, Optional

from distributed import WorkerPlugin

# The distributed package has no type hints.
_WorkerPlugin: Any = WorkerPlugin

PLUGIN_PREFIX = "tonalyx-join-check:"


@dataclass(frozen=True)
class CheckReport:
    """What one worker found: None where a check passed, else the reason it failed."""

    library: Optional[str]
    probe: Optional[str]


_reports: Dict[Optional[str], CheckReport] = {}
_reports_lock = threading.Lock()


def library_problem() -> Optional[str]:
    """Why the libraries cannot be used in this process; None when they load."""
    try:
        from .. import _engine, _library

        _engine.engine()
        _library.library()  # the reasons of failed WAV and MP3 files come from here
    except Exception as error:  # noqa: BLE001 - any reason is the worker's, reported as such
        return f"{type(error).__name__}: {error}"
    return None


def probe_problem(probe: Optional[str]) -> Optional[str]:
    """Why ``probe`` cannot be read here (a folder listed, a file's first byte read); None
    when it can, or when there is no probe."""
    if probe is None:
        return None
    try:
        status = os.stat(probe)
        if stat.S_ISDIR(status.st_mode):
            with os.scandir(probe) as entries:
                next(entries, None)
        else:
            with open(probe, "rb") as opened:
                opened.read(1)
    except OSError as error:
        return f"probe {probe}: {(error.strerror or str(error)).lower()}"
    return None


def check(probe: Optional[str], fresh: bool = False) -> CheckReport:
    """This process's report for ``probe``, made once unless ``fresh`` asks for a new one."""
    with _reports_lock:
        report = None if fresh else _reports.get(probe)
        if report is None:
            report = CheckReport(library_problem(), probe_problem(probe))
            _reports[probe] = report
        return report


def report_of_worker(probe: Optional[str]) -> CheckReport:
    """Run on every worker by the client when an analysis starts (``client.run``)."""
    return check(probe)


class JoinCheck(_WorkerPlugin):  # type: ignore[misc]
    """A worker plugin: each worker, the ones that join later too, checks itself at once.

    Its report is kept in the worker's process for the tasks to consult; a
    plugin never fails a worker's start-up.
    """

    def __init__(self, probe: Optional[str]) -> None:
        self.probe = probe
        # One plugin per probe: runs with another probe register their own.
        self.name = PLUGIN_PREFIX + (probe or "")

    def setup(self, worker: Any) -> None:
        check(self.probe, fresh=True)

