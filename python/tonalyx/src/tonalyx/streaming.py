"""Decoding a file block by block, for files larger than memory."""

from __future__ import annotations

import ctypes
import errno
import os
import threading
from types import TracebackType
from typing import TYPE_CHECKING, Any, Iterator, Optional, Type

from . import _engine
from .analysis import error_text
from .audio import PathArg
from .errors import DecodeError, not_found

if TYPE_CHECKING:
    import numpy

DEFAULT_BLOCK_FRAMES = 65536
_PERMISSION_DENIED = 3
_IS_FOLDER = 4


class BlockStream:
    """An open file whose samples are read a block at a time.

    Iterating gives float32 NumPy arrays of shape (frames, channels), full
    scale 1.0, each ``block_frames`` long but the last; only one block is in
    memory at a time, whatever the file's length. The frames are those the
    analysis measures (for MP3, without the encoder's delay and padding).
    The file is closed when the iteration ends, by ``close()``, or at the end
    of a ``with`` block.

    >>> with tonalyx.blocks("concert.flac", frames=48000) as stream:    # doctest: +SKIP
    ...     print(stream.channels, stream.sample_rate, stream.codec)
    ...     peak = max(float(abs(block).max()) for block in stream)
    2 48000 flac
    """

    def __init__(self, path: PathArg, block_frames: int = DEFAULT_BLOCK_FRAMES) -> None:
        if (not isinstance(block_frames, int) or isinstance(block_frames, bool)
                or block_frames < 1):
            raise ValueError(f"frames must be a positive integer, not {block_frames!r}")
        encoded = os.fsencode(path)
        self.path = os.fsdecode(encoded)
        if b"\0" in encoded:
            raise ValueError("embedded null byte in path")
        lib = _engine.engine()
        if not hasattr(lib, "tlx_stream_open"):
            raise NotImplementedError("this analysis library has no streaming decode; "
                                      "update libtonalyx-analysis")
        handle = ctypes.c_void_p()
        status = lib.tlx_stream_open(encoded, ctypes.byref(handle))
        if status != _engine.OK:
            raise _open_failure(encoded, status)
        self._lock = threading.Lock()
        self._handle: Optional[int] = handle.value
        self.block_frames = block_frames
        self.channels: int = lib.tlx_stream_channels(handle)
        self.sample_rate: int = lib.tlx_stream_sample_rate(handle)
        # About how many frames the file holds; 0 when its format does not say.
        self.frames_hint: int = lib.tlx_stream_frames_hint(handle)
        self.codec: str = lib.tlx_stream_codec(handle).decode("ascii", "replace")
        self.frames_read = 0

    def read(self) -> "Optional[numpy.ndarray[Any, Any]]":
        """The next block, or None once the audio has ended (the file is then closed).

        Raises ``DecodeError`` when the file fails to decode part-way: the
        file as a whole is undecodable, and the blocks before are not to be
        trusted.
        """
        import numpy as np

        with self._lock:
            if self._handle is None:
                return None
            block = np.empty((self.block_frames, self.channels), dtype=np.float32)
            got = ctypes.c_size_t()
            status = _engine.engine().tlx_stream_read(self._handle, block.ctypes.data,
                                                      self.block_frames, ctypes.byref(got))
            if status != _engine.OK:
                self._close_locked()
                raise DecodeError(self.path, [], "", _engine.status_message(status))
            self.frames_read += got.value
            if got.value == 0:
                self._close_locked()
                return None
            return block if got.value == self.block_frames else block[:got.value]

    def __iter__(self) -> "Iterator[numpy.ndarray[Any, Any]]":
        while True:
            block = self.read()
            if block is None:
                return
            yield block

    def close(self) -> None:
        """Closes the file; later reads give None. Closing twice is harmless."""
        with self._lock:
            self._close_locked()

    def _close_locked(self) -> None:
        if self._handle is not None:
            _engine.engine().tlx_stream_free(self._handle)
            self._handle = None

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> "BlockStream":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        # A stream that failed to open has no handle to release.
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __reduce__(self) -> Any:
        raise TypeError("an open file's stream cannot be pickled; pickle its path instead")

    def __repr__(self) -> str:
        return (f"BlockStream({self.path!r}, channels={self.channels}, "
                f"sample_rate={self.sample_rate}, codec={self.codec!r})")


def blocks(path: PathArg, frames: int = DEFAULT_BLOCK_FRAMES) -> BlockStream:
    """Opens a file to read its samples ``frames`` frames at a time.

    Any format the analysis reads (WAV family, MP3, FLAC, Ogg Vorbis, Opus),
    recognised by its content. Raises ``FileNotFoundError``,
    ``PermissionError``, ``IsADirectoryError`` or ``DecodeError`` (with the
    text ``analyze_file`` gives) when the file cannot be opened.

    >>> total = 0.0                                                     # doctest: +SKIP
    >>> for block in tonalyx.blocks("night.wav", frames=1 << 16):       # doctest: +SKIP
    ...     total += float((block.astype("float64") ** 2).sum())
    """
    return BlockStream(path, frames)


def _open_failure(encoded: bytes, status: int) -> OSError:
    name = os.fsdecode(encoded)
    if status == _engine.NOT_FOUND:
        return not_found(encoded)
    text = error_text(encoded, status)
    if status == _PERMISSION_DENIED:
        return PermissionError(errno.EACCES, text, name)
    if status == _IS_FOLDER:
        return IsADirectoryError(errno.EISDIR, text, name)
    return DecodeError(name, [], "", text)
