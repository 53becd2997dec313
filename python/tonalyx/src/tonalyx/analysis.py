"""Analysis of many files: one result per file, in the form of ``tonalyx analyze --json``."""

from __future__ import annotations

import concurrent.futures
import json
import math
import os
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Set

from .audio import DecodedAudio, PathArg, decode, key, loudness
from .errors import DecodeError

# A result holds "file" and either "error" or every other field, in this order.
FIELDS = ("file", "channels", "sample_rate", "frames", "duration_s", "peak_dbfs",
          "loudness_lufs", "key", "camelot", "key_code")
AUDIO_EXTENSIONS = (".wav", ".mp3")

Result = Dict[str, Any]
Progress = Callable[[int, int], None]


def _peak(audio: DecodedAudio) -> float:
    if audio.frames == 0 or audio.channels == 0:
        return 0.0
    try:
        samples = audio.samples
    except ImportError:
        flat = audio.memoryview().cast("B").cast("f")
        return max(abs(min(flat)), abs(max(flat)))
    return max(abs(float(samples.min())), abs(float(samples.max())))


def analyze_file(path: PathArg, max_seconds: int = 0) -> Result:
    """Decodes, measures and keys one file; failures become an "error" field.

    Every field comes from the library's exports: ``decodeAudio`` gives the
    format and the peak, ``intgLoudness`` the loudness and ``detectKey`` the key.
    """
    try:
        name = os.fsdecode(path)
    except TypeError:
        return {"file": repr(path), "error": f"not a path: {type(path).__name__}"}
    try:
        audio = decode(path)
        info: Result = {
            "file": name,
            "channels": audio.channels,
            "sample_rate": audio.sample_rate,
            "frames": audio.frames,
            "duration_s": audio.duration,
        }
        peak = _peak(audio)
        del audio  # release the samples before the next decode
        info["peak_dbfs"] = 20.0 * math.log10(peak) if peak > 0.0 else None
        lufs = loudness(path)
        info["loudness_lufs"] = lufs if math.isfinite(lufs) else None
        found = key(path, max_seconds)
        info["key"] = found.name
        info["camelot"] = found.camelot
        info["key_code"] = found.code
        return info
    except FileNotFoundError as error:
        return {"file": name, "error": error.strerror}
    except DecodeError as error:
        return {"file": name, "error": error.reason}
    except ValueError as error:
        return {"file": name, "error": str(error)}


def analyze_batch(paths: List[str], max_seconds: int = 0) -> List[Result]:
    """Analyses files one after another; the unit of work of a cluster task."""
    return [analyze_file(path, max_seconds) for path in paths]


def analyze(paths: Iterable[PathArg], jobs: Optional[int] = None,
            progress: Optional[Progress] = None, *, max_seconds: int = 0) -> Iterator[Result]:
    """Analyses files on ``jobs`` threads (default: one per core).

    Yields one result per file as soon as it is done, in order of completion.
    ``progress(done, total)`` is called after each file. Stopping the
    iteration early lets the files in progress finish and starts no others.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a collection of paths; pass [path] for one file")
    files = list(paths)
    if jobs is None:
        jobs = os.cpu_count() or 1
    if jobs < 1:
        raise ValueError(f"jobs must be at least 1, not {jobs}")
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
                        progress(done, len(files))
                    yield future.result()
                    following = next(pending, None)
                    if following is not None:
                        running.add(pool.submit(analyze_file, following, max_seconds))
        finally:
            for future in running:
                future.cancel()


def audio_files(paths: Iterable[PathArg]) -> Iterator[str]:
    """Files given directly, and the .wav and .mp3 files inside given folders.

    Folders are searched recursively, in name order.
    """
    for path in paths:
        name = os.fsdecode(path)
        if not os.path.isdir(name):
            yield name
            continue
        for folder, subfolders, files in os.walk(name):
            subfolders.sort()
            for file in sorted(files):
                if file.lower().endswith(AUDIO_EXTENSIONS):
                    yield os.path.join(folder, file)


def to_json_line(result: Result) -> str:
    """One result as a line of JSON; text that is not valid Unicode is escaped."""
    try:
        line = json.dumps(result, ensure_ascii=False)
        line.encode("utf-8")
    except UnicodeEncodeError:
        line = json.dumps(result)
    return line
