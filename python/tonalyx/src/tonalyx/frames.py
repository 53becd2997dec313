"""Results as a pandas DataFrame, the form data tools load next."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Iterable, List, Mapping

from .results import FIELD_GROUPS, MEASURED_FIELDS

if TYPE_CHECKING:
    import pandas  # type: ignore[import]  # Debian's pandas ships no type hints

# Every column a result can have, in the tool's order; "error" last.
COLUMNS = ("file", "file_surrogateescape", "size_bytes", "mtime_ns") + MEASURED_FIELDS + (
    "error",)
# Columns of whole numbers that may be missing (a failed file): pandas'
# nullable integers keep them integers.
_INTEGER_COLUMNS = ("size_bytes", "mtime_ns") + tuple(
    name for group in FIELD_GROUPS for name in group.whole_numbers)


def to_dataframe(results: Iterable[Mapping[str, Any]]) -> "pandas.DataFrame":
    """One row per result, one column per field of ``tonalyx analyze --json``.

    Missing fields (all measures of a failed file, "error" of a measured
    one) are missing values; whole-number columns stay integers. Needs
    pandas (Debian's python3-pandas). Results from ``analyze``,
    ``tonalyx.dask.analyze`` or JSON Lines read back all fit.

    >>> frame = tonalyx.to_dataframe(tonalyx.analyze(["a.flac", "b.mp3"]))   # doctest: +SKIP
    >>> frame[frame.error.isna()].loudness_lufs.mean()                       # doctest: +SKIP
    -11.2
    """
    import pandas

    rows: List[Mapping[str, Any]] = list(results)
    frame = pandas.DataFrame.from_records(rows, columns=list(COLUMNS))
    for column in _INTEGER_COLUMNS:
        frame[column] = frame[column].astype("Int64")
    frame["file_surrogateescape"] = frame["file_surrogateescape"].astype("boolean").fillna(False)
    return frame
