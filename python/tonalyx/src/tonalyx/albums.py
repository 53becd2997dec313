"""Album loudness: the tracks' gating blocks gated together."""

from __future__ import annotations

import ctypes
from array import array
from dataclasses import dataclass
from typing import Iterable, Optional

from . import _engine
from .results import Result


@dataclass(frozen=True)
class Album:
    """The loudness of tracks played one after another.

    ``loudness_lufs`` is None when no block of any track passes the gates;
    ``peak`` is the largest true peak of the tracks, linear.
    """

    tracks: int
    loudness_lufs: Optional[float]
    peak: float


def album(results: Iterable[Result]) -> Album:
    """Gates all tracks' blocks together, from results of ``analyze_file``,
    ``analyze``, ``measure`` or ``tonalyx.dask.analyze`` (which carry what
    an album needs, also when they were made on another machine).

    >>> tracks = list(tonalyx.analyze(["01.flac", "02.flac"]))      # doctest: +SKIP
    >>> tonalyx.album(tracks).loudness_lufs                          # doctest: +SKIP
    -9.42
    """
    lib = _engine.engine()
    handle = lib.tlx_album_new()
    if not handle:
        raise MemoryError("the analysis library could not make an album")
    try:
        for result in results:
            if not isinstance(result, Result) or result.album_peak is None:
                name = result.get("file", "a result") if isinstance(result, dict) else repr(result)
                raise ValueError(f"{name}: not a measured track (failed, or not a tonalyx result)")
            blocks = array("d", result.album_blocks)
            pointer = (ctypes.c_double * len(blocks)).from_buffer(blocks) if blocks else None
            status = lib.tlx_album_add_blocks(handle, pointer, len(blocks), result.album_peak)
            if status != _engine.OK:
                raise ValueError(f"{result.get('file', 'a track')}: "
                                 f"{_engine.status_message(status)}")
        lufs = ctypes.c_double()
        measured = lib.tlx_album_integrated_loudness(handle, ctypes.byref(lufs))
        return Album(tracks=lib.tlx_album_track_count(handle),
                     loudness_lufs=lufs.value if measured else None,
                     peak=lib.tlx_album_peak(handle))
    finally:
        lib.tlx_album_free(handle)
