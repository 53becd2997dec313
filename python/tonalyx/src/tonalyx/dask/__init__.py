"""Analysis of a collection on a Dask cluster.

Each task analyses a small batch of files on one worker thread, with the
worker's own copy of the library, and returns one result per file. The
scheduler runs a task again elsewhere when its worker dies; a batch whose
workers keep dying is split so that only the file that kills them is
recorded as failed. Failures of single files never stop the run.

Workers open the files themselves: paths must name the same files on every
worker (shared storage mounted at the same place), and relative paths are
made absolute on the client first.

Every worker checks itself when it joins: the libraries load, and a probe
path (by default the first file) can be read. A worker that fails where its
peers pass, or that says "file not found" for a file another worker reads,
is named on the "tonalyx" logger and left out; its batches are done
elsewhere, and no fault of a worker becomes a file's result.

The client keeps a bounded window of batches in flight and takes results as
the cluster sends them, without a round trip per task: a collection of a
million paths costs the client and the scheduler no more memory than a
thousand.
"""

from __future__ import annotations

import itertools
import os
import time
from dataclasses import dataclass
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple

from distributed import Client, Future, KilledWorker, as_completed

from ..audio import PathArg
from ..results import Result
from .faults import FILE_NOT_FOUND, FaultLedger, WorkerFault, analyze_on_worker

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


@dataclass
class _Batch:
    given: List[str]  # the paths as given
    absolute: List[str]  # the same made absolute, as the workers open them
    # The worker whose "file not found" for these files another worker checks.
    doubted: Optional[str] = None


def analyze(paths: Iterable[PathArg], client: Client, *, batch_size: int = DEFAULT_BATCH_SIZE,
            max_seconds: int = 0, timeout: Optional[float] = None,
            probe: Optional[PathArg] = None, check_missing: bool = True) -> Iterator[Result]:
    """Analyses files on the cluster behind ``client``; yields results as batches finish.

    Results have the fields of ``tonalyx.analyze``, with "file" as given
    here, and carry what ``tonalyx.album`` needs, so album loudness is
    computed on the client from results made on the workers.
    ``paths`` is read as the window moves, so it may be a generator over a
    collection of any size. At most ``BATCHES_PER_THREAD`` batches per worker
    thread are in flight at once. ``timeout`` bounds the wait for the next
    batch, in seconds (``TimeoutError``). Stopping the iteration early
    cancels the batches in flight.

    Each worker must load the libraries and read ``probe`` (a file or
    folder; by default the first path), when at least one worker reads it.
    With ``check_missing``, a "file not found" is confirmed by another
    worker before it is given (until a worker has been confirmed
    ``CONFIRMATIONS_TO_TRUST`` times); a worker contradicted that way is
    left out.

    >>> with Client(cluster) as client:                      # doctest: +SKIP
    ...     for result in analyze(tonalyx.audio_files(["/srv/music"]), client):
    ...         print(result["file"], result.get("loudness_lufs"))
    """
    if batch_size < 1:
        raise ValueError(f"batch_size must be at least 1, not {batch_size}")
    cluster: Any = client
    batches = _batches(paths, batch_size)
    first = next(batches, None)
    if first is None:
        return
    faults = FaultLedger(client)
    probe_path = os.path.abspath(os.fsdecode(probe)) if probe is not None else first.absolute[0]
    enforce_probe = faults.check_workers(probe_path, explicit=probe is not None)
    pending = itertools.chain([first], batches)
    retries: List[_Batch] = []
    in_flight: Dict[Future, _Batch] = {}
    completed: Any = _as_completed(with_results=True, raise_errors=False)
    window = _window(client)
    finished = 0

    def submit(group: List[_Batch], workers: Optional[List[str]]) -> None:
        # One message to the scheduler for the whole group. The workers named
        # are preferred, not required: a worker that dies comes back under a
        # new address, and a batch bound to the old one would wait for ever.
        futures = cluster.map(analyze_on_worker, [batch.absolute for batch in group],
                              max_seconds=max_seconds, probe=probe_path,
                              enforce_probe=enforce_probe, pure=False, workers=workers,
                              allow_other_workers=workers is not None)
        for future, batch in zip(futures, group):
            in_flight[future] = batch
        completed.update(futures)

    def fill() -> None:
        wanted = window - len(in_flight)
        more = retries[:wanted] + list(itertools.islice(pending, max(wanted - len(retries), 0)))
        del retries[:wanted]
        plain = [batch for batch in more if batch.doubted is None]
        if plain:
            submit(plain, faults.workers_allowed())
        for batch in more:
            if batch.doubted is not None:
                submit([batch], faults.second_opinion(batch.doubted) or faults.workers_allowed())

    try:
        fill()
        while in_flight:
            for future, outcome in _next_finished(completed, timeout):
                batch = in_flight.pop(future)
                results = _batch_results(future, outcome, batch, retries, faults,
                                         check_missing)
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


def _batches(paths: Iterable[PathArg], batch_size: int) -> Iterator[_Batch]:
    iterator = iter(paths)
    while True:
        given = [os.fsdecode(path) for path in itertools.islice(iterator, batch_size)]
        if not given:
            return
        yield _Batch(given, [os.path.abspath(name) for name in given])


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


def _batch_results(future: Future, outcome: object, batch: _Batch, retries: List[_Batch],
                   faults: FaultLedger, check_missing: bool) -> List[Result]:
    """The batch's results, less those held back for a check; an error result per file
    when the task failed for good.

    A batch of several files whose workers kept dying goes back to the queue
    file by file, and a batch that failed through its worker goes back whole,
    until it has been tried ATTEMPTS_PER_BATCH times; either gives no results now.
    """
    if future.status == "finished":
        worker: str
        results: List[Result]
        worker, results = outcome  # type: ignore[misc]
        for name, result in zip(batch.given, results):
            result["file"] = name
        if batch.doubted is not None:
            if worker == batch.doubted and faults.second_opinion(worker) is not None \
                    and faults.another_attempt(batch.absolute):
                # Workers are only preferred, so the check may land on the
                # worker it checks: ask again.
                retries.append(batch)
                return []
            _judge_doubted(batch, worker, results, faults)
            return list(results)
        if check_missing:
            return _hold_missing(batch, worker, results, retries, faults)
        return list(results)
    error = outcome[1] if isinstance(outcome, tuple) else outcome
    if isinstance(error, KilledWorker):
        if len(batch.given) > 1:
            retries.extend(_Batch([name], [path], batch.doubted)
                           for name, path in zip(batch.given, batch.absolute))
            return []
        reason = "the worker analysing this file died, also when it was tried again"
    elif isinstance(error, WorkerFault):
        if faults.try_again(error, batch.absolute):
            retries.append(batch)
            return []
        reason = f"the workers failed, not the file: {error}"
    else:
        # The task wraps every exception of the analysis: this one came from
        # outside it (the task could not be unpacked, as when the package
        # does not import there). The worker's fault, though which worker
        # is not known here.
        if faults.another_attempt(batch.absolute):
            retries.append(batch)
            return []
        reason = f"the workers failed, not the file: {type(error).__name__}: {error}"
    return [Result(file=name, error=reason) for name in batch.given]


def _hold_missing(batch: _Batch, worker: str, results: List[Result], retries: List[_Batch],
                  faults: FaultLedger) -> List[Result]:
    """The results to give now; files ``worker`` did not find go to another worker first."""
    missing = [n for n, result in enumerate(results) if result.get("error") == FILE_NOT_FOUND]
    if not missing or faults.second_opinion(worker) is None:
        return list(results)
    retries.append(_Batch([batch.given[n] for n in missing],
                          [batch.absolute[n] for n in missing], doubted=worker))
    return [result for n, result in enumerate(results) if n not in missing]


def _judge_doubted(batch: _Batch, worker: str, results: List[Result],
                   faults: FaultLedger) -> None:
    """Leaves out the doubted worker when ``worker`` read a file it did not find."""
    if batch.doubted is None or worker == batch.doubted:
        return
    read = [name for name, result in zip(batch.given, results)
            if result.get("error") != FILE_NOT_FOUND]
    if read:
        faults.leave_out(batch.doubted, f"{FILE_NOT_FOUND} for {read[0]}, which worker "
                                        f"{worker} reads")
    else:
        faults.confirmed(batch.doubted)
