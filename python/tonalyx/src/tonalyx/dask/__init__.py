"""Analysis of a collection on a Dask cluster.

Each task analyses a small batch of files on one worker thread, with the
worker's own copy of the library, and returns one result per file. The
scheduler runs a task again elsewhere when its worker dies; a batch whose
workers keep dying is split so that only the file that kills them is
recorded as failed. Failures of single files never stop the run.

Workers open the files themselves: paths must name the same files on every
worker (shared storage mounted at the same place), and relative paths are
made absolute on the client first.

The client keeps a bounded window of batches in flight and takes results as
the cluster sends them, without a round trip per task: a collection of a
million paths costs the client and the scheduler no more memory than a
thousand.
"""

from __future__ import annotations

import itertools
import os
import time
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple

from distributed import Client, Future, KilledWorker, as_completed

from ..audio import PathArg
from ..results import Result
from .faults import FaultLedger, WorkerFault, analyze_on_worker

# The distributed package has no type hints: its calls go through Any.
_as_completed: Any = as_completed

# A 3-minute MP3 takes about 0.17 s of CPU and a task costs Dask 5 to 13 ms,
# so four files per task keep the overhead near 1 % (1.1 % measured) while batches stay
# small enough to spread well over the workers.
DEFAULT_BATCH_SIZE = 4
# Batches in flight per worker thread: enough to keep every thread busy
# while results travel back, few enough that the scheduler holds little.
BATCHES_PER_THREAD = 4
# How often the window follows the cluster's size, in finished batches.
_RESIZE_EVERY = 64
# How long to sleep while nothing has finished.
_POLL_SECONDS = 0.002

# (the paths as given, the same made absolute)
Batch = Tuple[List[str], List[str]]


def analyze(paths: Iterable[PathArg], client: Client, *, batch_size: int = DEFAULT_BATCH_SIZE,
            max_seconds: int = 0, timeout: Optional[float] = None) -> Iterator[Result]:
    """Analyses files on the cluster behind ``client``; yields results as batches finish.

    Results have the fields of ``tonalyx.analyze``, with "file" as given
    here, and carry what ``tonalyx.album`` needs, so album loudness is
    computed on the client from results made on the workers.
    ``paths`` is read as the window moves, so it may be a generator over a
    collection of any size. At most ``BATCHES_PER_THREAD`` batches per worker
    thread are in flight at once. ``timeout`` bounds the wait for the next
    batch, in seconds (``TimeoutError``). Stopping the iteration early
    cancels the batches in flight.

    >>> with Client(cluster) as client:                      # doctest: +SKIP
    ...     for result in analyze(tonalyx.audio_files(["/srv/music"]), client):
    ...         print(result["file"], result.get("loudness_lufs"))
    """
    if batch_size < 1:
        raise ValueError(f"batch_size must be at least 1, not {batch_size}")
    cluster: Any = client
    batches = _batches(paths, batch_size)
    retries: List[Batch] = []
    in_flight: Dict[Future, Batch] = {}
    completed: Any = _as_completed(with_results=True, raise_errors=False)
    faults = FaultLedger(client)
    window = _window(client)
    finished = 0

    def fill() -> None:
        wanted = window - len(in_flight)
        more = retries[:wanted] + list(itertools.islice(batches, max(wanted - len(retries), 0)))
        del retries[:wanted]
        if not more:
            return
        # One message to the scheduler for the whole group.
        futures = cluster.map(analyze_on_worker, [absolute for _, absolute in more],
                              max_seconds=max_seconds, pure=False,
                              workers=faults.workers_allowed(), allow_other_workers=False)
        for future, batch in zip(futures, more):
            in_flight[future] = batch
        completed.update(futures)

    try:
        fill()
        while in_flight:
            for future, outcome in _next_finished(completed, timeout):
                batch = in_flight.pop(future)
                results = _batch_results(future, outcome, batch, retries, faults)
                future.release()  # type: ignore[no-untyped-call]
                yield from results
                finished += 1
                if finished % _RESIZE_EVERY == 0:
                    window = _window(client)
            fill()
    finally:
        if in_flight:
            cluster.cancel(list(in_flight))
        completed.clear()


def _batches(paths: Iterable[PathArg], batch_size: int) -> Iterator[Batch]:
    iterator = iter(paths)
    while True:
        given = [os.fsdecode(path) for path in itertools.islice(iterator, batch_size)]
        if not given:
            return
        yield given, [os.path.abspath(name) for name in given]


def _window(client: Client) -> int:
    cluster: Any = client
    threads: int = sum(cluster.nthreads().values())
    return max(BATCHES_PER_THREAD * threads, 2)


def _next_finished(completed: Any, timeout: Optional[float]) -> List[Tuple[Future, object]]:
    """Every batch finished by now, waiting for one at least (``timeout`` at most)."""
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        done: List[Tuple[Future, object]] = completed.next_batch(block=False)
        if done:
            return done
        if deadline is not None and time.monotonic() > deadline:
            raise TimeoutError(f"no batch finished within {timeout} s")
        time.sleep(_POLL_SECONDS)


def _batch_results(future: Future, outcome: object, batch: Batch,
                   retries: List[Batch], faults: FaultLedger) -> List[Result]:
    """The batch's results; an error result per file when the task failed.

    A batch of several files whose workers kept dying goes back to the queue
    file by file, and a batch that failed through its worker goes back whole,
    until it has been tried ATTEMPTS_PER_BATCH times; either gives no results now.
    """
    given, absolute = batch
    if future.status == "finished":
        results: List[Result] = list(outcome)  # type: ignore[call-overload]
        for name, result in zip(given, results):
            result["file"] = name
        return results
    error = outcome[1] if isinstance(outcome, tuple) else outcome
    if isinstance(error, KilledWorker):
        if len(given) > 1:
            retries.extend(([name], [path]) for name, path in zip(given, absolute))
            return []
        reason = "the worker analysing this file died, also when it was tried again"
    elif isinstance(error, WorkerFault):
        if faults.try_again(error, absolute):
            retries.append(batch)
            return []
        reason = f"the workers failed, not the file: {error}"
    else:
        reason = f"task failed on the worker: {type(error).__name__}: {error}"
    return [Result(file=name, error=reason) for name in given]
