"""Faults of a worker, as opposed to failures of files.

A file that cannot be analysed is a result with an "error". A batch that
raises is something else: the worker cannot load the library, an import
fails, its memory runs out. Such a batch is tried again elsewhere, and a
worker whose batches keep failing is named and given no more batches.
"""

from __future__ import annotations

import logging
from collections import Counter
from typing import Any, Dict, List, Optional, Tuple

from ..analysis import analyze_batch
from ..results import Result

logger = logging.getLogger("tonalyx")

# A batch is tried this many times in all before its files are recorded as
# failed; a worker that failed this many batches is left out.
ATTEMPTS_PER_BATCH = 4
FAULTS_PER_WORKER = 2


class WorkerFault(Exception):
    """A batch failed on ``worker`` for a reason that is not its files'."""

    def __init__(self, worker: str, reason: str) -> None:
        super().__init__(worker, reason)
        self.worker = worker
        self.reason = reason

    def __str__(self) -> str:
        return f"worker {self.worker}: {self.reason}"


def analyze_on_worker(paths: List[str], max_seconds: int = 0) -> List[Result]:
    """The cluster's task: ``analyze_batch``, any exception turned into a WorkerFault
    that names the worker it happened on."""
    try:
        return analyze_batch(paths, max_seconds)
    except Exception as error:  # noqa: BLE001 - every file failure is already a result
        from distributed import get_worker

        try:
            address = str(get_worker().address)
        except ValueError:  # not on a worker
            address = "(no worker)"
        raise WorkerFault(address, f"{type(error).__name__}: {error}") from None


class FaultLedger:
    """What the client knows of worker faults: batches' attempts and workers' counts."""

    def __init__(self, client: Any) -> None:
        self._client = client
        self._attempts: Dict[Tuple[str, ...], int] = Counter()
        self._faults: Dict[str, int] = Counter()
        self.left_out: List[str] = []

    def try_again(self, fault: WorkerFault, batch_paths: List[str]) -> bool:
        """Notes the fault; True while the batch should be tried again."""
        self._faults[fault.worker] += 1
        if self._faults[fault.worker] == FAULTS_PER_WORKER:
            self._leave_out(fault)
        key = tuple(batch_paths)
        self._attempts[key] += 1
        if self._attempts[key] < ATTEMPTS_PER_BATCH:
            return True
        del self._attempts[key]
        return False

    def _leave_out(self, fault: WorkerFault) -> None:
        logger.warning("tonalyx.dask: leaving out worker %s, whose batches keep failing: %s",
                       fault.worker, fault.reason)
        self.left_out.append(fault.worker)

    def workers_allowed(self) -> Optional[List[str]]:
        """The workers new batches may go to; None for any.

        Batches are kept off the workers left out by naming the others, not
        by retiring them: a worker stays the cluster's, and a cluster shared
        with other clients is not changed. While no worker is left but
        those, batches go anywhere and fail for good after their attempts.
        """
        if not self.left_out:
            return None
        workers: Dict[str, Any] = self._client.scheduler_info().get("workers", {})
        healthy = [address for address in workers if address not in self.left_out]
        return healthy or None
