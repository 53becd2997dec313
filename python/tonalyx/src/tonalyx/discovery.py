"""Finding the audio files in folders, as the tool does."""

from __future__ import annotations

import logging
import os
import stat
from typing import Iterable, Iterator, List, Optional, Set, Tuple

from .audio import PathArg

# The names the tool picks inside folders; the content decides how each decodes.
AUDIO_EXTENSIONS = (".wav", ".w64", ".rf64", ".bwf", ".aif", ".aiff", ".aifc", ".mp3", ".mp2",
                    ".flac", ".ogg", ".oga", ".opus", ".m4a", ".m4b", ".mp4", ".aac", ".alac", ".wv",
                    ".ape", ".mpc", ".mp+", ".wma")

logger = logging.getLogger("tonalyx")

_FileId = Tuple[int, int]


def audio_files(paths: Iterable[PathArg], problems: Optional[List[str]] = None) -> Iterator[str]:
    """Files given directly, and the audio files inside given folders.

    Folders are searched recursively in name order, following links to
    folders, each folder once (a link back up is not walked again); a file
    reached under several names is listed once. Paths that do not exist are
    passed on, to be reported when analysed. A folder that cannot be read is
    skipped and described as "path: reason" in ``problems`` when given, or
    logged to the "tonalyx" logger as a warning.

    >>> problems = []
    >>> for path in tonalyx.audio_files(["/srv/music"], problems):   # doctest: +SKIP
    ...     print(path)
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a collection of paths; pass [path] for one path")
    walk = _FolderWalk(problems)
    for path in paths:
        name = os.fsdecode(path)
        try:
            status = os.stat(name)
        except (OSError, ValueError):
            yield name
            continue
        if stat.S_ISDIR(status.st_mode):
            yield from walk.walk(name, status)
        elif walk.first_listing(status):
            yield name


class _FolderWalk:
    def __init__(self, problems: Optional[List[str]]) -> None:
        self._problems = problems
        self._folders: Set[_FileId] = set()
        self._files: Set[_FileId] = set()

    def first_listing(self, status: os.stat_result) -> bool:
        identity = (status.st_dev, status.st_ino)
        if identity in self._files:
            return False
        self._files.add(identity)
        return True

    def _problem(self, text: str) -> None:
        if self._problems is not None:
            self._problems.append(text)
        else:
            logger.warning("%s", text)

    def walk(self, folder: str, status: os.stat_result) -> Iterator[str]:
        identity = (status.st_dev, status.st_ino)
        if identity in self._folders:
            return
        self._folders.add(identity)
        try:
            names = sorted(os.listdir(folder))
        except OSError as error:
            # Lower case, as the tool writes system errors.
            self._problem(f"{folder}: {(error.strerror or str(error)).lower()}")
            return
        for entry in names:
            path = folder + entry if folder.endswith("/") else folder + "/" + entry
            try:
                entry_status = os.stat(path)
            except OSError:
                continue  # a dangling link
            if stat.S_ISDIR(entry_status.st_mode):
                yield from self.walk(path, entry_status)
            elif (stat.S_ISREG(entry_status.st_mode) and entry.lower().endswith(AUDIO_EXTENSIONS)
                  and self.first_listing(entry_status)):
                yield path
