"""Faults of a worker, as opposed to failures of files.

A file that cannot be analysed is a result with an "error". A batch that
raises is something else: the worker cannot load the library, an import
fails, its memory runs out, the collection is not mounted there. Such a
batch is tried again elsewhere, and a worker whose batches keep failing, or
that fails the checks its peers pass, is named and given no more batches.
"""

from __future__ import annotations

import logging
from collections import Counter
from typing import Any, Dict, List, Optional, Tuple

from ..analysis import analyze_batch
from ..results import Result
from .checks import JoinCheck, check, report_of_worker

logger = logging.getLogger("tonalyx")

# A batch is tried this many times in all before its files are recorded as
# failed; a worker that failed this many batches is left out.
ATTEMPTS_PER_BATCH = 4
FAULTS_PER_WORKER = 2

FILE_NOT_FOUND = "file not found"
# A worker whose "file not found" other workers confirmed this many times is
# taken at its word from then on: a collection lost later is caught by the
# probe, read again on the worker whenever a file is missing.
CONFIRMATIONS_TO_TRUST = 8

# What a task sends back: the worker that ran it, and one result per file.
WorkerBatch = Tuple[str, List[Result]]


class WorkerFault(Exception):
    """A batch failed on ``worker`` for a reason that is not its files'.

    ``failed_check`` marks a worker that failed its own checks (the library
    does not load, the probe path cannot be read): one such fault is enough
    to leave it out.
    """

    def __init__(self, worker: str, reason: str, failed_check: bool = False) -> None:
        super().__init__(worker, reason, failed_check)
        self.worker = worker
        self.reason = reason
        self.failed_check = failed_check

    def __str__(self) -> str:
        return f"worker {self.worker}: {self.reason}"


def _worker_address() -> str:
    from distributed import get_worker

    try:
        return str(get_worker().address)
    except ValueError:  # not on a worker
        return "(no worker)"


def analyze_on_worker(paths: List[str], max_seconds: int = 0, probe: Optional[str] = None,
                      enforce_probe: bool = False) -> WorkerBatch:
    """The cluster's task: ``analyze_batch`` on a worker that passes its checks.

    A worker whose libraries do not load, or (``enforce_probe``) that cannot
    read ``probe``, raises a WorkerFault before touching a file. A batch
    that found files missing checks the probe again, since a collection can
    go away while a worker runs; any other exception is a WorkerFault too.
    """
    report = check(probe)
    if report.library is not None:
        raise WorkerFault(_worker_address(), report.library, failed_check=True)
    if enforce_probe and report.probe is not None:
        raise WorkerFault(_worker_address(), report.probe, failed_check=True)
    try:
        results = analyze_batch(paths, max_seconds)
    except Exception as error:  # noqa: BLE001 - every file failure is already a result
        raise WorkerFault(_worker_address(), f"{type(error).__name__}: {error}") from None
    if enforce_probe and any(result.get("error") == FILE_NOT_FOUND for result in results):
        again = check(probe, fresh=True)
        if again.probe is not None:
            raise WorkerFault(_worker_address(), again.probe, failed_check=True)
    return _worker_address(), results


class FaultLedger:
    """What the client knows of worker faults: batches' attempts, workers' counts, and
    the workers left out."""

    def __init__(self, client: Any) -> None:
        self._client = client
        self._attempts: Dict[Tuple[str, ...], int] = Counter()
        self._faults: Dict[str, int] = Counter()
        self._confirmed: Dict[str, int] = Counter()
        self.left_out: List[str] = []

    def check_workers(self, probe: Optional[str], explicit: bool) -> bool:
        """Has every worker check itself, now and when it joins; leaves out those that
        fail. True when the probe is to be required of every worker: when at least one
        worker can read it (a probe no worker reads says nothing of any of them)."""
        try:
            self._client.register_worker_plugin(JoinCheck(probe))
        except Exception as error:  # noqa: BLE001 - a worker that cannot even take it
            logger.warning("tonalyx.dask: a worker could not take the join check: %s: %s",
                           type(error).__name__, error)
        try:
            reports: Dict[str, Any] = self._client.run(report_of_worker, probe,
                                                       on_error="return")
        except Exception as error:  # noqa: BLE001 - the tasks still check themselves
            logger.warning("tonalyx.dask: the workers could not be checked: %s: %s",
                           type(error).__name__, error)
            return False
        readers = []
        for worker, report in sorted(reports.items()):
            if isinstance(report, BaseException):
                self.leave_out(worker, f"the check could not run: {type(report).__name__}: "
                                       f"{report}")
            elif report.library is not None:
                self.leave_out(worker, report.library)
            elif report.probe is None:
                readers.append(worker)
        if probe is None:
            return False
        if not readers:
            (logger.warning if explicit else logger.info)(
                "tonalyx.dask: no worker can read the probe %s; workers are not checked "
                "for it", probe)
            return False
        for worker, report in sorted(reports.items()):
            if worker not in self.left_out and worker not in readers:
                self.leave_out(worker, f"{report.probe}, which other workers read")
        return True

    def try_again(self, fault: WorkerFault, batch_paths: List[str]) -> bool:
        """Notes the fault; True while the batch should be tried again."""
        self._faults[fault.worker] += 1
        if fault.failed_check or self._faults[fault.worker] == FAULTS_PER_WORKER:
            self.leave_out(fault.worker, fault.reason if fault.failed_check
                           else f"its batches keep failing: {fault.reason}")
        return self.another_attempt(batch_paths)

    def another_attempt(self, batch_paths: List[str]) -> bool:
        """Counts a failed attempt at the batch; True while it should be tried again."""
        key = tuple(batch_paths)
        self._attempts[key] += 1
        if self._attempts[key] < ATTEMPTS_PER_BATCH:
            return True
        del self._attempts[key]
        return False

    def leave_out(self, worker: str, reason: str) -> None:
        """Names the worker on the "tonalyx" logger and gives it no more batches."""
        if worker in self.left_out:
            return
        logger.warning("tonalyx.dask: leaving out worker %s: %s", worker, reason)
        self.left_out.append(worker)

    def _workers(self) -> List[str]:
        # The client's own copy of the scheduler's list, refreshed in the
        # background: no round trip.
        workers: Dict[str, Any] = self._client.scheduler_info().get("workers", {})
        return list(workers)

    def workers_allowed(self) -> Optional[List[str]]:
        """The workers new batches may go to; None for any.

        Batches are kept off the workers left out by naming the others, not
        by retiring them: a worker stays the cluster's, and a cluster shared
        with other clients is not changed. While no worker is left but
        those, batches go anywhere and fail for good after their attempts.
        """
        if not self.left_out:
            return None
        healthy = [address for address in self._workers() if address not in self.left_out]
        return healthy or None

    def confirmed(self, worker: str) -> None:
        """Notes that another worker did not find the files ``worker`` did not find."""
        self._confirmed[worker] += 1

    def second_opinion(self, worker: str) -> Optional[List[str]]:
        """Workers, other than ``worker`` and those left out, that can check its "file not
        found"; None when there is none, or ``worker`` is trusted by now."""
        if self._confirmed[worker] >= CONFIRMATIONS_TO_TRUST:
            return None
        others = [address for address in self._workers()
                  if address != worker and address not in self.left_out]
        return others or None
