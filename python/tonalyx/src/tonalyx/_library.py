"""Finding and loading the shared library, and its log callback.

The library is looked up in this order:

1. the file named by the ``TONALYX_LIBRARY`` environment variable;
2. ``libtonalyx.so*`` beside this package, for programs that bundle both;
3. the library directory recorded when the package was installed with CMake;
4. ``libtonalyx.so`` by name, through the dynamic loader's search path.

The log callback is installed once, when the library is loaded, and kept for
the life of the process. The library calls it on the thread that made the
export call, so messages are collected per thread: ``captured_messages()``
gathers what the library says during one call on the current thread.
"""

from __future__ import annotations

import ctypes
import logging
import os
import threading
from contextlib import contextmanager
from pathlib import Path
from typing import Iterator, List, Optional

from .errors import LibraryLoadError

_LIBRARY_NAMES = ("libtonalyx.so", "libtonalyx.so.0")
_PACKAGE_DIR = Path(__file__).resolve().parent

logger = logging.getLogger("tonalyx")

LogCallback = ctypes.CFUNCTYPE(None, ctypes.c_char_p)
FloatPointer = ctypes.POINTER(ctypes.c_float)
UInt32Pointer = ctypes.POINTER(ctypes.c_uint32)

_thread_state = threading.local()


def _receive(message: Optional[bytes]) -> None:
    # Runs inside a library call; an exception here could not reach the
    # caller, so nothing may escape.
    try:
        text = (message or b"").decode("utf-8", "replace").rstrip("\n")
        collected: Optional[List[str]] = getattr(_thread_state, "messages", None)
        if collected is not None:
            collected.append(text)
        else:
            logger.info("%s", text)
    except BaseException:  # noqa: BLE001 - see above
        pass


# Referenced from this module for the life of the process: the library keeps
# the raw function pointer, which dies with this object.
_callback = LogCallback(_receive)


@contextmanager
def captured_messages() -> Iterator[List[str]]:
    """Collects the library's messages sent on this thread inside the block."""
    previous = getattr(_thread_state, "messages", None)
    collected: List[str] = []
    _thread_state.messages = collected
    try:
        yield collected
    finally:
        _thread_state.messages = previous


def installed_library_dir() -> Optional[Path]:
    """Where CMake installed the libraries, relative to this package; None if not installed."""
    try:
        # Written by the CMake install rules; absent from a source tree.
        from . import _install_layout  # type: ignore[attr-defined]
    except ImportError:
        return None
    return (_PACKAGE_DIR / str(_install_layout.LIBRARY_DIR_FROM_PACKAGE)).resolve()


def _candidates() -> List[str]:
    configured = os.environ.get("TONALYX_LIBRARY")
    if configured:
        # An explicit choice is never replaced by another copy silently.
        return [configured]
    found = [str(p) for p in sorted(_PACKAGE_DIR.glob("libtonalyx.so*"))]
    installed = installed_library_dir()
    if installed is not None:
        found += [str(installed / name) for name in _LIBRARY_NAMES if (installed / name).exists()]
    return found + list(_LIBRARY_NAMES)


def _declare(library: ctypes.CDLL) -> None:
    library.setLogCallback.argtypes = [LogCallback]
    library.setLogCallback.restype = None
    library.decodeAudio.argtypes = [ctypes.c_char_p, UInt32Pointer, UInt32Pointer, UInt32Pointer]
    library.decodeAudio.restype = FloatPointer
    library.freeAudio.argtypes = [FloatPointer]
    library.freeAudio.restype = None
    library.detectKey.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
    library.detectKey.restype = ctypes.c_int32
    library.encodeAudio.argtypes = [ctypes.c_char_p]
    library.encodeAudio.restype = ctypes.c_int32
    library.intgLoudness.argtypes = [ctypes.c_char_p]
    library.intgLoudness.restype = ctypes.c_float


def _load() -> ctypes.CDLL:
    errors = []
    for candidate in _candidates():
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(f"{candidate}: {error}")
            continue
        try:
            _declare(library)
        except AttributeError as error:
            errors.append(f"{candidate}: not the tonalyx library ({error})")
            continue
        library.setLogCallback(_callback)
        return library
    raise LibraryLoadError(
        "cannot load the tonalyx library; set TONALYX_LIBRARY to its path. Tried:\n  "
        + "\n  ".join(errors)
    )


_library: Optional[ctypes.CDLL] = None
_load_lock = threading.Lock()


def library() -> ctypes.CDLL:
    """The loaded library with its exports declared; loaded on first use."""
    global _library
    if _library is None:
        with _load_lock:
            if _library is None:
                _library = _load()
    return _library
