"""Measuring samples already in memory with the engine."""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Any

from . import _engine
from .analysis import engine_options
from .results import Result, from_engine

if TYPE_CHECKING:
    import numpy

_FUNCTIONS = {"float32": "tlx_analyze_f32", "float64": "tlx_analyze_f64",
              "int16": "tlx_analyze_s16"}


def measure(samples: "numpy.ndarray[Any, Any]", sample_rate: int, *,
            max_seconds: int = 0) -> Result:
    """Measures samples in memory as ``analyze_file`` measures a file.

    ``samples`` is a NumPy array of frames × channels (or one dimension for
    mono) of float32 or float64 (full scale 1.0) or int16; C- or
    Fortran-ordered. C-ordered arrays, and Fortran-ordered mono ones, are
    read in place; others are copied to interleaved order first. The result
    has the fields of ``analyze_file`` without "file"; ``max_seconds``
    limits the key to the opening seconds.

    >>> import numpy as np
    >>> t = np.arange(48000 * 5) / 48000
    >>> tone = 0.1 * np.sin(2 * np.pi * 997 * t)
    >>> round(tonalyx.measure(tone, 48000)["loudness_lufs"], 1)    # doctest: +SKIP
    -23.0
    """
    import numpy as np

    array = np.asanyarray(samples)
    if array.ndim == 1:
        array = array.reshape(-1, 1)
    if array.ndim != 2:
        raise ValueError(f"samples must be frames × channels, not {array.ndim} dimensions")
    function_name = _FUNCTIONS.get(array.dtype.name)
    if function_name is None:
        raise TypeError(f"samples must be float32, float64 or int16, not {array.dtype}")
    if not isinstance(sample_rate, int) or isinstance(sample_rate, bool) or sample_rate < 1:
        raise ValueError(f"sample_rate must be a positive integer, not {sample_rate!r}")
    frames, channels = array.shape
    if channels < 1:
        raise ValueError("samples must have at least one channel")
    # Native byte order, interleaved: a view when the array already is.
    array = np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))
    lib = _engine.engine()
    handle = ctypes.c_void_p()
    status = getattr(lib, function_name)(array.ctypes.data, frames, channels, sample_rate,
                                         engine_options(max_seconds), ctypes.byref(handle))
    if status != _engine.OK:
        raise ValueError(f"the samples cannot be measured: {_engine.status_message(status)}")
    try:
        return from_engine(handle.value or 0, Result())
    finally:
        lib.tlx_result_free(handle)
