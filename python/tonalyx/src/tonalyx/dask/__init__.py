"""Analysis of a collection on a Dask cluster.

Each task analyses a small batch of files on one worker thread, with the
worker's own copy of the library, and returns one result per file. The
scheduler runs a task again elsewhere when its worker dies; a batch whose
workers keep dying is split so that only the file that kills them is
recorded as failed. Failures of single files never stop the run.

Workers open the files themselves: paths must name the same files on every
worker (shared storage mounted at the same place), and relative paths are
made absolute on the client first.
"""

from __future__ import annotations

import os
from collections import deque
from typing import Deque, Dict, Iterable, Iterator, List, Optional

from distributed import Client, Future, KilledWorker, wait

from ..analysis import Result, analyze_batch
from ..audio import PathArg

# A 3-minute MP3 takes about 0.7 s of CPU and a task costs Dask 5 to 13 ms,
# so four files per task keep the overhead near 0.5 % while batches stay
# small enough to spread well over the workers.
DEFAULT_BATCH_SIZE = 4


def analyze(paths: Iterable[PathArg], client: Client, *, batch_size: int = DEFAULT_BATCH_SIZE,
            max_seconds: int = 0, timeout: Optional[float] = None) -> Iterator[Result]:
    """Analyses files on the cluster behind ``client``; yields results as batches finish.

    Results have the fields of ``tonalyx.analyze``, with "file" as given here.
    ``timeout`` bounds the wait for the next batch, in seconds (``TimeoutError``).
    Stopping the iteration early cancels the batches still queued.
    """
    if batch_size < 1:
        raise ValueError(f"batch_size must be at least 1, not {batch_size}")
    files = [os.fsdecode(path) for path in paths]
    absolute = [os.path.abspath(file) for file in files]
    queued: Deque[List[int]] = deque(
        list(range(start, min(start + batch_size, len(files))))
        for start in range(0, len(files), batch_size))
    running: Dict[Future, List[int]] = {}
    try:
        while queued or running:
            # Enough batches to keep every worker thread busy, the cluster's
            # size read again as workers come and go.
            limit = max(2 * sum(client.nthreads().values()), 2)
            while queued and len(running) < limit:
                batch = queued.popleft()
                future = client.submit(analyze_batch, [absolute[i] for i in batch], max_seconds,
                                       pure=False)
                running[future] = batch
            finished = wait(list(running), timeout=timeout, return_when="FIRST_COMPLETED").done
            for future in finished:
                batch = running.pop(future)
                results = _batch_results(future, batch, files, queued)
                future.release()
                for index, result in zip(batch, results):
                    result["file"] = files[index]
                    yield result
    finally:
        for future in running:
            future.cancel()


def _batch_results(future: Future, batch: List[int], files: List[str],
                   queued: Deque[List[int]]) -> List[Result]:
    """The batch's results; an error result per file when the task failed.

    A batch of several files whose workers kept dying goes back to the queue
    file by file, and gives no results now.
    """
    try:
        return list(future.result())
    except KilledWorker:
        if len(batch) > 1:
            queued.extendleft([index] for index in reversed(batch))
            return []
        reason = "the worker analysing this file died, also when it was tried again"
    except Exception as error:  # noqa: BLE001 - a failed task is recorded, not fatal
        reason = f"task failed on the worker: {type(error).__name__}: {error}"
    return [{"file": files[index], "error": reason} for index in batch]
