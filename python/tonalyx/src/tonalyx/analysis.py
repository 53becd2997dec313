"""Analysis of files by the engine, one decode per file: the results of ``tonalyx analyze --json``."""

from __future__ import annotations

import concurrent.futures
import ctypes
import os
import threading
from typing import Callable, Dict, Iterable, Iterator, List, Optional, Set, Union

from . import _engine
from .audio import PathArg
from .results import FIELDS, Result, from_engine

__all__ = ["FIELDS", "Result", "analyze", "analyze_batch", "analyze_file", "to_json_line"]

Progress = Callable[[int, int], None]
_MAX_SECONDS = 2**32 - 1

_options: Dict[int, int] = {}
_options_lock = threading.Lock()


def engine_options(max_seconds: int) -> int:
    """The engine's options for a key limit; made once and kept for the process's life."""
    if not 0 <= max_seconds <= _MAX_SECONDS:
        raise ValueError(f"max_seconds must be between 0 and {_MAX_SECONDS}, not {max_seconds}")
    with _options_lock:
        handle = _options.get(max_seconds)
        if handle is None:
            lib = _engine.engine()
            handle = lib.tlx_options_new()
            if not handle:
                raise MemoryError("the analysis library could not make its options")
            lib.tlx_options_set_key_max_seconds(handle, max_seconds)
            _options[max_seconds] = handle
        return handle


def _start(name: str) -> Result:
    """A result with "file" and, as the tool writes them, the file's size and time."""
    result = Result(file=name)
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        result["file_surrogateescape"] = True
    try:
        status = os.stat(name)
    except (OSError, ValueError):
        return result
    result["size_bytes"] = status.st_size
    result["mtime_ns"] = status.st_mtime_ns
    return result


def analyze_file(path: PathArg, max_seconds: int = 0) -> Result:
    """Analyses one file in one decode; a failure becomes the result's "error".

    The fields, their order and the error texts are those of
    ``tonalyx analyze --json``; ``max_seconds`` limits the key to the
    opening seconds (0: the whole file). The GIL is released while the
    library works, so threads analyse files in parallel.

    >>> result = tonalyx.analyze_file("song.flac")          # doctest: +SKIP
    >>> result["loudness_lufs"], result["key"]              # doctest: +SKIP
    (-9.87, 'A minor')
    """
    try:
        name = os.fsdecode(path)
    except TypeError:
        return Result(file=repr(path), error=f"not a path: {type(path).__name__}")
    result = _start(name)
    encoded = os.fsencode(name)
    if b"\0" in encoded:
        result["error"] = "file not found"
        return result
    lib = _engine.engine()
    handle = ctypes.c_void_p()
    status = lib.tlx_analyze_file(encoded, engine_options(max_seconds), ctypes.byref(handle))
    if status != _engine.OK:
        result["error"] = error_text(encoded, status)
        return result
    try:
        return from_engine(handle.value or 0, result)
    finally:
        lib.tlx_result_free(handle)


def error_text(encoded: bytes, status: int) -> str:
    """The tool's text for a file the engine could not read: the library's own
    words for the failure of the call just made on this thread."""
    del encoded  # the library already knows which file it was
    return _engine.failure_message(status)


def analyze_batch(paths: List[str], max_seconds: int = 0) -> List[Result]:
    """Analyses files one after another; the unit of work of a cluster task."""
    return [analyze_file(path, max_seconds) for path in paths]


def analyze(paths: Iterable[PathArg], jobs: Optional[int] = None,
            progress: Optional[Progress] = None, *, max_seconds: int = 0) -> Iterator[Result]:
    """Analyses files on ``jobs`` threads (default: one per core).

    Yields one result per file as soon as it is done, in order of completion.
    ``progress(done, total)`` is called after each file. Stopping the iteration early
    lets the files in progress finish and starts no others.

    >>> for result in tonalyx.analyze(["a.mp3", "b.flac"], jobs=2):   # doctest: +SKIP
    ...     print(result.to_json())
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a collection of paths; pass [path] for one file")
    if jobs is None:
        jobs = os.cpu_count() or 1
    if jobs < 1:
        raise ValueError(f"jobs must be at least 1, not {jobs}")
    engine_options(max_seconds)  # a wrong limit fails here, not once per file
    files = list(paths)
    total = len(files)
    pending = iter(files)
    running: Set[concurrent.futures.Future[Result]] = set()
    done = 0
    with concurrent.futures.ThreadPoolExecutor(jobs, thread_name_prefix="tonalyx") as pool:
        try:
            # A few files queued per thread keeps every thread busy without
            # holding a future for each file of a large collection.
            for path in pending:
                running.add(pool.submit(analyze_file, path, max_seconds))
                if len(running) >= 2 * jobs:
                    break
            while running:
                finished, running = concurrent.futures.wait(
                    running, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in finished:
                    done += 1
                    if progress is not None:
                        progress(done, total)
                    yield future.result()
                    for following in pending:
                        running.add(pool.submit(analyze_file, following, max_seconds))
                        break
        finally:
            for future in running:
                future.cancel()


def to_json_line(result: Union[Result, Dict[str, object]]) -> str:
    """One result as the tool's JSON line (without the line end)."""
    return (result if isinstance(result, Result) else Result(result)).to_json()
