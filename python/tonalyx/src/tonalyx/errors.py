"""Exceptions raised when the library reports a failure."""

from __future__ import annotations

import errno
import os
from typing import Optional, Sequence, Union


class LibraryLoadError(OSError):
    """The shared library could not be found or loaded."""


class DecodeError(OSError):
    """A file exists but could not be decoded, measured or analysed.

    An ``OSError``, as other failures to read a file are, so that one
    ``except OSError`` covers a missing file and a damaged one.

    ``messages`` holds what the library reported during the call (line ends
    removed); ``reason`` is those messages joined, or a description of the
    failure when the library said nothing.
    """

    def __init__(self, path: str, messages: Sequence[str], fallback: str,
                 reason: Optional[str] = None) -> None:
        self.path = path
        self.messages = list(messages)
        self.reason = reason or "; ".join(self.messages) or fallback
        super().__init__(f"{path}: {self.reason}")


class EncodeError(DecodeError):
    """An MP3 file could not be rewritten; the original is left as it was."""


def not_found(path: Union[str, bytes], message: str = "file not found") -> FileNotFoundError:
    """The library's "file not found" as the built-in exception, errno included."""
    return FileNotFoundError(errno.ENOENT, message, os.fsdecode(path))
