"""Loading the analysis engine's shared library and declaring its functions.

The engine is ``libtonalyx-analysis.so.1``, built and installed beside the
library of the six exports. It is looked up in this order:

1. the file named by the ``TONALYX_ANALYSIS_LIBRARY`` environment variable;
2. the folder of the file named by ``TONALYX_LIBRARY``, when that is set;
3. ``libtonalyx-analysis.so*`` beside this package;
4. the library directory recorded when the package was installed with CMake;
5. ``libtonalyx-analysis.so.1`` by name, through the dynamic loader.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import List, Optional

from . import _library
from .errors import LibraryLoadError

_NAMES = ("libtonalyx-analysis.so.1", "libtonalyx-analysis.so")
_PACKAGE_DIR = Path(__file__).resolve().parent
_MAJOR = 1

# tlx_status values the package acts on.
OK = 0
NOT_FOUND = 2
NOT_AUDIO = 8
DAMAGED = 10
CANCELLED = 12

# tlx_measure flags.
MEASURE_PEAKS = 1
MEASURE_LOUDNESS = 2
MEASURE_KEY = 4
MEASURE_TEMPO = 16
MEASURE_ALL = MEASURE_PEAKS | MEASURE_LOUDNESS | MEASURE_KEY | MEASURE_TEMPO

Handle = ctypes.c_void_p
HandlePointer = ctypes.POINTER(ctypes.c_void_p)
DoublePointer = ctypes.POINTER(ctypes.c_double)


def _candidates() -> List[str]:
    configured = os.environ.get("TONALYX_ANALYSIS_LIBRARY")
    if configured:
        return [configured]
    found: List[str] = []
    exports = os.environ.get("TONALYX_LIBRARY")
    if exports:
        folder = Path(exports).resolve().parent
        found += [str(folder / name) for name in _NAMES if (folder / name).exists()]
    found += [str(p) for p in sorted(_PACKAGE_DIR.glob("libtonalyx-analysis.so*"))]
    installed = _library.installed_library_dir()
    if installed is not None:
        found += [str(installed / name) for name in _NAMES if (installed / name).exists()]
    return found + [_NAMES[0]]


def _declare(lib: ctypes.CDLL) -> None:
    def declare(name: str, restype: object, *argtypes: object) -> None:
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = list(argtypes)

    u32, u64, c_int = ctypes.c_uint32, ctypes.c_uint64, ctypes.c_int
    declare("tlx_version", u32)
    declare("tlx_status_message", ctypes.c_char_p, c_int)
    if hasattr(lib, "tlx_last_error_message"):
        declare("tlx_last_error_message", ctypes.c_char_p)
    declare("tlx_options_new", Handle)
    declare("tlx_options_free", None, Handle)
    declare("tlx_options_set_measures", None, Handle, ctypes.c_uint)
    declare("tlx_options_set_key_max_seconds", None, Handle, u32)
    declare("tlx_analyze_file", c_int, ctypes.c_char_p, Handle, HandlePointer)
    for suffix in ("f32", "f64", "s16"):
        declare(f"tlx_analyze_{suffix}", c_int, ctypes.c_void_p, u64, u32, u32, Handle,
                HandlePointer)
    declare("tlx_result_free", None, Handle)
    declare("tlx_result_channels", u32, Handle)
    declare("tlx_result_sample_rate", u32, Handle)
    declare("tlx_result_frames", u64, Handle)
    declare("tlx_result_duration_seconds", ctypes.c_double, Handle)
    declare("tlx_result_codec", ctypes.c_char_p, Handle)
    for name in ("sample_peak", "true_peak", "integrated_loudness", "max_momentary_loudness",
                 "max_short_term_loudness", "loudness_range"):
        declare(f"tlx_result_{name}", c_int, Handle, DoublePointer)
    declare("tlx_result_key", c_int, Handle, ctypes.POINTER(c_int), DoublePointer)
    declare("tlx_result_gating_blocks", c_int, Handle, ctypes.POINTER(DoublePointer),
            ctypes.POINTER(ctypes.c_size_t))
    declare("tlx_album_new", Handle)
    declare("tlx_album_free", None, Handle)
    declare("tlx_album_add_blocks", c_int, Handle, DoublePointer, ctypes.c_size_t,
            ctypes.c_double)
    declare("tlx_album_track_count", ctypes.c_size_t, Handle)
    declare("tlx_album_integrated_loudness", c_int, Handle, DoublePointer)
    declare("tlx_album_peak", ctypes.c_double, Handle)
    # Tempo and tags came later: a library without them still serves the rest.
    if hasattr(lib, "tlx_result_bpm"):
        declare("tlx_result_bpm", c_int, Handle, DoublePointer, DoublePointer)
    if hasattr(lib, "tlx_result_tag"):
        declare("tlx_result_tag", ctypes.c_char_p, Handle, c_int)
    # Streaming decode came later: a library without it still serves everything else.
    if hasattr(lib, "tlx_stream_open"):
        declare("tlx_stream_open", c_int, ctypes.c_char_p, HandlePointer)
        declare("tlx_stream_free", None, Handle)
        declare("tlx_stream_channels", u32, Handle)
        declare("tlx_stream_sample_rate", u32, Handle)
        declare("tlx_stream_frames_hint", u64, Handle)
        declare("tlx_stream_codec", ctypes.c_char_p, Handle)
        declare("tlx_stream_read", c_int, Handle, ctypes.c_void_p, ctypes.c_size_t,
                ctypes.POINTER(ctypes.c_size_t))


def _load() -> ctypes.CDLL:
    errors = []
    for candidate in _candidates():
        try:
            lib = ctypes.CDLL(candidate)
            _declare(lib)
        except (OSError, AttributeError) as error:
            errors.append(f"{candidate}: {error}")
            continue
        major = lib.tlx_version() >> 16
        if major != _MAJOR:
            errors.append(f"{candidate}: interface version {major}, this package needs {_MAJOR}")
            continue
        return lib
    raise LibraryLoadError(
        "cannot load the tonalyx analysis library; set TONALYX_ANALYSIS_LIBRARY to its path. "
        "Tried:\n  " + "\n  ".join(errors))


_engine: Optional[ctypes.CDLL] = None
_load_lock = threading.Lock()


def engine() -> ctypes.CDLL:
    """The loaded analysis library with its functions declared; loaded on first use."""
    global _engine
    if _engine is None:
        with _load_lock:
            if _engine is None:
                _engine = _load()
    return _engine


def status_message(status: int) -> str:
    """The library's constant text for a status."""
    text: bytes = engine().tlx_status_message(status)
    return text.decode("utf-8", "replace")


def failure_message(status: int) -> str:
    """Why this thread's last analysis or probe failed, as the library words it
    ("unsupported codec: NAME" where it knows more than the status says)."""
    lib = engine()
    if hasattr(lib, "tlx_last_error_message"):
        text: bytes = lib.tlx_last_error_message()
        if text:
            return text.decode("utf-8", "replace")
    return status_message(status)
