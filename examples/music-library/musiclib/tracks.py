"""What the table shows of a track, and how a track is found by search.

Fields are read defensively: the analysis package grows new fields (tags,
tempo) over time, and results stored by an earlier run may lack some. A
missing field shows as an empty cell rather than failing the row.
"""

import os

from .tagger import HOLDS_TAGS

COLUMNS = [
    {"key": "title", "title": "Title", "stretch": True, "hideable": False, "elide": "end"},
    {"key": "artist", "title": "Artist", "width": 110, "elide": "end"},
    {"key": "album", "title": "Album", "width": 110, "elide": "end"},
    {"key": "duration", "title": "Time", "align": "end", "width": 56},
    {"key": "bpm", "title": "BPM", "align": "end", "width": 50},
    {"key": "key_name", "title": "Key", "width": 100},
    {"key": "loudness", "title": "LUFS", "align": "end", "width": 72},
    {"key": "peak", "title": "Peak dBTP", "align": "end", "width": 84},
    {"key": "tags", "title": "Tags", "width": 64},
]

# Sort values that put empty cells after every measured one.
_LAST = 1e9


def compatible_keys(camelot):
    """The Camelot codes that mix well with this one: the same code, its
    relative major or minor (same number), and one step either way on the
    wheel (same letter)."""
    if not camelot or camelot[-1] not in "AB" or not camelot[:-1].isdigit():
        return []
    number, letter = int(camelot[:-1]), camelot[-1]
    other = "B" if letter == "A" else "A"
    below = (number - 2) % 12 + 1
    above = number % 12 + 1
    return [camelot, f"{number}{other}", f"{below}{letter}", f"{above}{letter}"]


def _text(value):
    if value is None:
        return ""
    return " ".join(str(value).split())  # no line breaks or runs of spaces in a cell


def tag(result, name):
    """A tag's text from the result's "tags", or a field of that name."""
    tags = result.get("tags")
    value = tags.get(name) if isinstance(tags, dict) else None
    return _text(value if value not in (None, "") else result.get(name))


def title_of(result):
    return tag(result, "title") or os.path.basename(result.get("file", ""))


def number(result, name):
    value = result.get(name)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    return float(value)


def format_duration(seconds):
    minutes, rest = divmod(int(round(seconds)), 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{rest:02d}" if hours else f"{minutes}:{rest:02d}"


def _camelot_order(camelot):
    if not compatible_keys(camelot):
        return _LAST
    return int(camelot[:-1]) * 2 + (camelot[-1] == "B")


def _measured(value, text):
    return {"text": text, "value": value} if value is not None else {"text": "", "value": _LAST}


def table_row(result):
    """The table row of one result, keyed by its path."""
    # The title cell's tooltip is the full path: titles repeat, paths do not.
    row = {"key": result["file"],
           "title": {"text": title_of(result), "tooltip": result["file"]},
           "artist": tag(result, "artist"),
           "album": tag(result, "album"), "tags": tags_cell(result)}
    if "error" in result:
        # The reason is too long for a cell; selecting the row shows it whole.
        empty = {"text": "", "value": _LAST}
        row.update(duration=empty, bpm=empty, loudness=empty, peak=empty,
                   key_name={"text": "unreadable", "value": _LAST, "color": "error"})
        return row
    duration, bpm = number(result, "duration_s"), number(result, "bpm")
    lufs, peak = number(result, "loudness_lufs"), number(result, "true_peak_dbtp")
    row["duration"] = _measured(duration, format_duration(duration) if duration is not None else "")
    row["bpm"] = _measured(bpm, f"{bpm:.1f}".removesuffix(".0") if bpm else "")
    camelot, key = _text(result.get("camelot")), _text(result.get("key"))
    row["key_name"] = {"text": f"{camelot}  {key}".strip(), "value": _camelot_order(camelot)}
    if lufs is not None and lufs > -300:
        row["loudness"] = {"text": f"{lufs:.1f}", "value": lufs}
    else:
        row["loudness"] = {"text": "silent", "value": -300, "color": "muted"}
    if peak is not None:
        row["peak"] = {"text": f"{peak:.1f}", "value": peak}
    elif "true_peak_dbtp" in result:  # measured, and nothing above zero
        row["peak"] = {"text": "silent", "value": -1000, "color": "muted"}
    else:
        row["peak"] = _measured(None, "")
    return row


def tags_cell(result):
    """Whether the gain, key and tempo tags were written to the file (or it
    already held them), or why not."""
    status = result.get("tag_status")
    if status in HOLDS_TAGS:
        return {"text": "written", "value": 0, "color": "success"}
    if status in ("failed", "unsupported"):
        return {"text": "failed" if status == "failed" else "unsupported", "value": 1,
                "color": "error"}
    return {"text": "", "value": _LAST}


def search_text(result):
    """What a search looks through: title, artist, album and path."""
    return " ".join((title_of(result), tag(result, "artist"), tag(result, "album"),
                     result.get("file", ""))).casefold()


def matches_search(haystack, query):
    """True when every word of the query occurs in the haystack."""
    return all(word in haystack for word in query.casefold().split())


def sort_key(row, column):
    """The order the view sorts a column in: numbers as numbers, texts
    without regard to case, empty cells last."""
    cell = row.get(column, "")
    value = cell.get("value", cell.get("text", "")) if isinstance(cell, dict) else cell
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return (0, value, "")
    return (1 if value else 2, 0, str(value).casefold())
