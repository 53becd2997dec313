"""Results in the form of ``tonalyx analyze --json``, read from the engine's result."""

from __future__ import annotations

import ctypes
import ctypes.util
import json
import math
from array import array
from dataclasses import dataclass
from typing import Any, Callable, Dict, Optional, Tuple

from . import _engine
from .keys import SILENCE_CODE, Key

# Every field of a successful analysis after "file" (and the file's size and
# time, when known), in the order the tool writes them; from FIELD_GROUPS below.


class Result(Dict[str, Any]):
    """One file's analysis: a dict with the fields and order of ``tonalyx analyze --json``.

    A failed file holds "file" and "error". A measured one also carries what
    an album needs (``album_blocks``, ``album_peak``), kept out of the JSON
    but pickled with the result, so that ``tonalyx.album`` can gate tracks
    analysed anywhere, on a cluster's workers too.

    >>> Result(file="a.wav", error="file not found").to_json()
    '{"file": "a.wav", "error": "file not found"}'
    """

    album_blocks: bytes = b""
    album_peak: Optional[float] = None

    @property
    def ok(self) -> bool:
        """True when the file was analysed, False when it holds an "error"."""
        return "error" not in self

    def to_json(self) -> str:
        """The result as the tool's JSON line (without the line end).

        Numbers are written with 9 significant digits, as the tool writes
        them; text that is not valid Unicode is escaped.

        >>> Result(file="a.wav", duration_s=1.0 / 3).to_json()
        '{"file": "a.wav", "duration_s": 0.333333333}'
        """
        return "{" + ", ".join(f"{_json_text(name)}: {_json_value(value)}"
                               for name, value in self.items()) + "}"


_ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}


def _json_text(text: str) -> str:
    # As the tool: valid characters as they are, control characters and DEL
    # as \u escapes, and each byte that was not UTF-8 (a surrogate escape
    # here) as \udcXX.
    out = ['"']
    for char in text:
        code = ord(char)
        if char in _ESCAPES:
            out.append(_ESCAPES[char])
        elif code < 0x20 or code == 0x7F or 0xD800 <= code <= 0xDFFF:
            out.append(f"\\u{code:04x}")
        else:
            out.append(char)
    out.append('"')
    return "".join(out)


def _json_value(value: Any) -> str:
    if isinstance(value, bool) or value is None:
        return json.dumps(value)
    if isinstance(value, float):
        return "null" if not math.isfinite(value) else f"{value:.9g}"
    if isinstance(value, str):
        return _json_text(value)
    return json.dumps(value)


def _measure(function: Any, handle: int) -> Optional[float]:
    value = ctypes.c_double()
    return value.value if function(handle, ctypes.byref(value)) else None


def _decibels(linear: Optional[float]) -> Optional[float]:
    return 20.0 * math.log10(linear) if linear is not None and linear > 0.0 else None


def _c_log10f() -> Any:
    libm = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
    function = libm.log10f
    function.restype = ctypes.c_float
    function.argtypes = [ctypes.c_float]
    return function


# The C library's own single-precision logarithm: rounding the double one
# differs from it in the last bit now and then.
_log10f = _c_log10f()


def _float_decibels(linear: Optional[float]) -> Optional[float]:
    # The sample peak in decibels as the tool gives it: the logarithm taken
    # in 32-bit floats, as the samples are.
    if linear is None or linear <= 0.0:
        return None
    return 20.0 * float(_log10f(linear))


@dataclass(frozen=True)
class FieldGroup:
    """Fields of a result read together from the engine, in the tool's order.

    A new measure of the engine is one more group: its fields, the engine
    function it needs (a group whose function the loaded library lacks is
    left out of results, as the tool leaves out what it cannot measure), and
    its reader. ``whole_numbers`` names the fields that are integers, for
    tables.
    """

    fields: Tuple[str, ...]
    read: Callable[[Any, int, Result], Dict[str, Any]]
    requires: str = "tlx_result_channels"
    whole_numbers: Tuple[str, ...] = ()


def _read_format(lib: Any, handle: int, result: Result) -> Dict[str, Any]:
    return {"channels": lib.tlx_result_channels(handle),
            "sample_rate": lib.tlx_result_sample_rate(handle),
            "frames": lib.tlx_result_frames(handle),
            "duration_s": lib.tlx_result_duration_seconds(handle)}


def _read_levels(lib: Any, handle: int, result: Result) -> Dict[str, Any]:
    sample_peak = _measure(lib.tlx_result_sample_peak, handle)
    true_peak = _measure(lib.tlx_result_true_peak, handle)
    powers = _engine.DoublePointer()
    count = ctypes.c_size_t()
    if lib.tlx_result_gating_blocks(handle, ctypes.byref(powers), ctypes.byref(count)):
        blocks = array("d")
        if count.value:
            blocks.frombytes(ctypes.string_at(powers, count.value * blocks.itemsize))
        result.album_blocks = blocks.tobytes()
        result.album_peak = true_peak if true_peak is not None else sample_peak
    return {"peak_dbfs": _float_decibels(sample_peak),
            "loudness_lufs": _measure(lib.tlx_result_integrated_loudness, handle),
            "sample_peak": sample_peak,
            "true_peak": true_peak,
            "true_peak_dbtp": _decibels(true_peak),
            "max_momentary_lufs": _measure(lib.tlx_result_max_momentary_loudness, handle),
            "max_short_term_lufs": _measure(lib.tlx_result_max_short_term_loudness, handle),
            "loudness_range_lu": _measure(lib.tlx_result_loudness_range, handle)}


def _read_key(lib: Any, handle: int, result: Result) -> Dict[str, Any]:
    code = ctypes.c_int()
    if not lib.tlx_result_key(handle, ctypes.byref(code), None) or code.value == SILENCE_CODE:
        known = code.value == SILENCE_CODE
        return {"key": None, "camelot": None, "key_code": code.value if known else None}
    found = Key(code.value)
    return {"key": found.name, "camelot": found.camelot, "key_code": code.value}


def _read_tempo(lib: Any, handle: int, result: Result) -> Dict[str, Any]:
    bpm, confidence = ctypes.c_double(), ctypes.c_double()
    if not lib.tlx_result_bpm(handle, ctypes.byref(bpm), ctypes.byref(confidence)):
        return {"bpm": None, "bpm_confidence": None}  # a rate too low for the tempo
    # 0 BPM: no beat found (silence, or audio shorter than 4 s).
    return {"bpm": bpm.value if bpm.value > 0.0 else None, "bpm_confidence": confidence.value}


# The tags the engine reads, by their names in the tool's "tags" object, in
# the order of tlx_tag.
TAG_NAMES = ("title", "artist", "album", "album_artist", "track", "disc", "year",
             "replaygain_track_gain", "replaygain_track_peak", "replaygain_album_gain",
             "replaygain_album_peak", "key", "bpm")


def _read_tags(lib: Any, handle: int, result: Result) -> Dict[str, Any]:
    tags: Dict[str, str] = {}
    for index, name in enumerate(TAG_NAMES):
        value = lib.tlx_result_tag(handle, index)
        if value is not None:
            tags[name] = value.decode("utf-8", "replace")
    return {"tags": tags}


FIELD_GROUPS: Tuple[FieldGroup, ...] = (
    FieldGroup(("channels", "sample_rate", "frames", "duration_s"), _read_format,
               whole_numbers=("channels", "sample_rate", "frames")),
    FieldGroup(("peak_dbfs", "loudness_lufs", "sample_peak", "true_peak", "true_peak_dbtp",
                "max_momentary_lufs", "max_short_term_lufs", "loudness_range_lu"),
               _read_levels, requires="tlx_result_gating_blocks"),
    FieldGroup(("key", "camelot", "key_code"), _read_key, requires="tlx_result_key",
               whole_numbers=("key_code",)),
    FieldGroup(("bpm", "bpm_confidence"), _read_tempo, requires="tlx_result_bpm"),
    FieldGroup(("tags",), _read_tags, requires="tlx_result_tag"),
)
MEASURED_FIELDS = tuple(name for group in FIELD_GROUPS for name in group.fields)
FIELDS = ("file",) + MEASURED_FIELDS


def from_engine(handle: int, result: Result) -> Result:
    """Fills ``result`` with the measurements of an engine result (a tlx_result)."""
    lib = _engine.engine()
    for group in FIELD_GROUPS:
        if hasattr(lib, group.requires):
            values = group.read(lib, handle, result)
            for name in group.fields:
                result[name] = values[name]
    return result
