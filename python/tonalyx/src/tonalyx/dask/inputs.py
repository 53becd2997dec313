"""What the cluster command reads: lists of paths, and an earlier output to resume."""

from __future__ import annotations

import json
import os
import sys
from typing import Dict, List, Optional, Tuple


def read_path_list(list_path: str, separator: bytes = b"\n") -> List[str]:
    """The paths listed in a file ("-" for standard input), one per line or NUL-separated.

    Empty entries are skipped; names are bytes of the file system, decoded
    as ``os.fsdecode`` does, so any name can be listed.

    >>> read_path_list("todo.txt")                    # doctest: +SKIP
    ['/srv/music/a.mp3', '/srv/music/b.flac']
    """
    if list_path == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(list_path, "rb") as listed:
            data = listed.read()
    if separator == b"\n" and b"\0" in data:
        raise ValueError(f"{list_path}: the list of files holds NUL bytes; read it with -0")
    entries = data.split(separator)
    if separator == b"\n":
        entries = [entry[:-1] if entry.endswith(b"\r") else entry for entry in entries]
    return [os.fsdecode(entry) for entry in entries if entry]


class ResumeList:
    """Files an earlier JSON Lines output measured, with their size and time then.

    As the tool's ``--resume``: a file counts as done when a line without
    "error" names it with the size and modification time it has now. Lines
    that cannot be read (the last one of a killed run, say) are ignored.

    >>> done = ResumeList.load("results.jsonl")           # doctest: +SKIP
    >>> done.already_done("/srv/music/a.mp3")             # doctest: +SKIP
    True
    """

    def __init__(self, done: Dict[str, Tuple[int, int]]) -> None:
        self._done = done

    @classmethod
    def load(cls, path: str) -> "ResumeList":
        done: Dict[str, Tuple[int, int]] = {}
        with open(path, "rb") as earlier:
            for line in earlier:
                entry = _parse(line)
                if entry is not None:
                    done[entry[0]] = entry[1]
        return cls(done)

    def __len__(self) -> int:
        return len(self._done)

    def already_done(self, path: str) -> bool:
        stamp = self._done.get(path)
        if stamp is None:
            return False
        try:
            status = os.stat(path)
        except (OSError, ValueError):
            return False
        return stamp == (status.st_size, status.st_mtime_ns)


def _parse(line: bytes) -> Optional[Tuple[str, Tuple[int, int]]]:
    try:
        values = json.loads(line.decode("utf-8", "surrogateescape"))
    except ValueError:
        return None
    if not isinstance(values, dict) or "error" in values:
        return None
    name, size, mtime = values.get("file"), values.get("size_bytes"), values.get("mtime_ns")
    if not isinstance(name, str) or not isinstance(size, int) or not isinstance(mtime, int):
        return None
    return name, (size, mtime)
