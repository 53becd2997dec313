"""The library's exports as Python calls that raise on failure."""

from __future__ import annotations

import builtins
import ctypes
import math
import os
import sys
from typing import TYPE_CHECKING, Any, Dict, List, Union

from . import _library
from .errors import DecodeError, EncodeError, not_found
from .keys import SILENCE_CODE, Key

if TYPE_CHECKING:
    import numpy

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_FILE_NOT_FOUND = "file not found"
_UNSUPPORTED = "not a .wav or .mp3 file"
_MAX_SECONDS = 2**32 - 1
_NATIVE_FLOAT32 = ("<" if sys.byteorder == "little" else ">") + "f4"
_NOT_COPYABLE = ("decoded audio lives in the library's own buffer and cannot be copied or "
                 "pickled; copy its samples instead (numpy.array(audio.samples))")


def _encoded(path: PathArg) -> bytes:
    encoded = os.fsencode(path)
    # A NUL would end the C string early and name a different file.
    if b"\0" in encoded:
        raise ValueError("embedded null byte in path")
    return encoded


def _has_audio_extension(encoded: bytes) -> bool:
    name = os.path.basename(encoded).lower()
    return len(name) > 4 and (name.endswith(b".wav") or name.endswith(b".mp3"))


def _failure(path: bytes, messages: List[str], fallback: str) -> Exception:
    _log(path, messages)
    if _FILE_NOT_FOUND in messages:
        return not_found(path)
    if not messages and not _has_audio_extension(path):
        fallback = _UNSUPPORTED
    return DecodeError(os.fsdecode(path), messages, fallback)


def _log(path: bytes, messages: List[str]) -> None:
    for message in messages:
        _library.logger.info("%s: %s", os.fsdecode(path), message)


class _SampleBuffer:
    """Owns one buffer from decodeAudio and releases it when the last view goes.

    NumPy arrays made from it keep it alive through their ``base``, and so do
    memoryviews through the ctypes array they view.
    """

    def __init__(self, pointer: Any, frames: int, channels: int) -> None:
        self._pointer = pointer
        self._free = _library.library().freeAudio
        self.address = ctypes.cast(pointer, ctypes.c_void_p).value or 0
        self.shape = (frames, channels)
        self.__array_interface__: Dict[str, Any] = {
            "version": 3, "shape": self.shape, "typestr": _NATIVE_FLOAT32,
            "data": (self.address, False),
        }

    def __del__(self) -> None:
        self._free(self._pointer)

    # A copy would share the pointer and free it a second time.
    def __copy__(self) -> "_SampleBuffer":
        raise TypeError(_NOT_COPYABLE)

    def __deepcopy__(self, memo: Dict[int, Any]) -> "_SampleBuffer":
        raise TypeError(_NOT_COPYABLE)

    def __reduce__(self) -> Any:
        raise TypeError(_NOT_COPYABLE)

    def memoryview(self) -> "builtins.memoryview":
        try:
            import numpy
        except ImportError:
            return self._ctypes_view()
        return builtins.memoryview(numpy.asarray(self))  # type: ignore[arg-type]

    def _ctypes_view(self) -> "builtins.memoryview":
        # ctypes keeps every array type it makes, one per length, so this is
        # only the way without NumPy.
        count = self.shape[0] * self.shape[1]
        if count == 0:
            return memoryview(b"").cast("f").cast("B").cast("f", self.shape)
        array = (ctypes.c_float * count).from_address(self.address)
        array._owner = self  # type: ignore[attr-defined]
        return memoryview(array).cast("B").cast("f", self.shape)


class DecodedAudio:
    """Samples of a decoded file, in the library's own buffer (no copy).

    The buffer is released with ``freeAudio`` once this object and every
    array or memoryview made from it are gone.
    """

    def __init__(self, buffer: _SampleBuffer, sample_rate: int) -> None:
        self._buffer = buffer
        self.frames, self.channels = buffer.shape
        self.sample_rate = sample_rate

    @property
    def duration(self) -> float:
        """Length in seconds."""
        return self.frames / self.sample_rate if self.sample_rate else 0.0

    @property
    def samples(self) -> "numpy.ndarray[Any, Any]":
        """float32 NumPy array of shape (frames, channels) over the library's buffer."""
        import numpy

        return numpy.asarray(self._buffer)

    def memoryview(self) -> memoryview:
        """The samples as a memoryview of format "f" and shape (frames, channels)."""
        return self._buffer.memoryview()

    def __repr__(self) -> str:
        return (f"DecodedAudio(channels={self.channels}, sample_rate={self.sample_rate}, "
                f"frames={self.frames})")


def decode(path: PathArg) -> DecodedAudio:
    """Decodes a ".wav" (WAV family, AIFF) or ".mp3" file into float samples, full scale 1.0.

    Raises ``FileNotFoundError`` when nothing exists at ``path`` and
    ``DecodeError`` when the file cannot be decoded.
    """
    encoded = _encoded(path)
    channels, rate, frames = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32()
    with _library.captured_messages() as messages:
        pointer = _library.library().decodeAudio(
            encoded, ctypes.byref(channels), ctypes.byref(rate), ctypes.byref(frames))
    if not pointer:
        raise _failure(encoded, messages, "cannot be decoded")
    _log(encoded, messages)
    return DecodedAudio(_SampleBuffer(pointer, frames.value, channels.value), rate.value)


def loudness(path: PathArg) -> float:
    """Integrated loudness in LUFS (K-weighted, gated).

    ``-inf`` when nothing measurable was found (silence, or a file too short
    for one gating block).
    """
    encoded = _encoded(path)
    with _library.captured_messages() as messages:
        lufs = _library.library().intgLoudness(encoded)
    # 0.0 is also the failure value: a message, or a name the library does
    # not decode, tells the two apart.
    if lufs == 0.0 and (messages or not _has_audio_extension(encoded)):
        raise _failure(encoded, messages, "cannot be decoded or measured")
    _log(encoded, messages)
    return -math.inf if lufs <= -300.0 else float(lufs)


def key(path: PathArg, max_seconds: int = 0) -> Key:
    """Musical key of a file, or ``Key.SILENCE``.

    ``max_seconds`` limits the analysis to the opening seconds; 0 analyses
    the whole file.
    """
    if not 0 <= max_seconds <= _MAX_SECONDS:
        raise ValueError(f"max_seconds must be 0..{_MAX_SECONDS}, not {max_seconds}")
    encoded = _encoded(path)
    with _library.captured_messages() as messages:
        code = _library.library().detectKey(encoded, max_seconds)
    if code == -1:
        _log(encoded, messages)
        raise not_found(encoded)
    if not 0 <= code <= SILENCE_CODE:
        raise _failure(encoded, messages, "cannot be decoded or analysed")
    _log(encoded, messages)
    return Key(code)


def encode(path: PathArg) -> None:
    """Rewrites an MP3 file in place as a trimmed mono 48 kHz 32 kbit/s MP3.

    On failure the file is left as it was and ``EncodeError`` (or
    ``FileNotFoundError``) is raised.
    """
    encoded = _encoded(path)
    with _library.captured_messages() as messages:
        status = _library.library().encodeAudio(encoded)
    _log(encoded, messages)
    if status == 0:
        return
    if not os.path.exists(encoded):
        raise not_found(encoded)
    # The library also says "file not found" for a file it cannot read as MP3.
    reason = "cannot be opened or decoded as MP3" if messages == [_FILE_NOT_FOUND] else None
    raise EncodeError(os.fsdecode(encoded), messages, "cannot be re-encoded", reason)
