"""Playlists in the extended M3U form, UTF-8 (.m3u8)."""

import math
import os

from .atomic import replace_file
from .tracks import tag, title_of


def _entry_path(path, playlist_folder):
    """The track's path relative to the playlist's folder, so that the
    folder can move with its playlist; absolute when the two share nothing
    but the root."""
    absolute = os.path.abspath(path)
    try:
        if os.path.commonpath([absolute, playlist_folder]) != os.path.abspath(os.sep):
            return os.path.relpath(absolute, playlist_folder)
    except ValueError:  # on different drives
        pass
    return absolute


def playlist_text(results, playlist_path):
    """The playlist of these results, in their order. Returns the text and
    the paths left out: a line break in a path cannot be written in M3U."""
    folder = os.path.dirname(os.path.abspath(playlist_path))
    lines, skipped = ["#EXTM3U"], []
    for result in results:
        path = result["file"]
        if "\n" in path or "\r" in path:
            skipped.append(path)
            continue
        seconds = result.get("duration_s")
        length = (int(math.ceil(seconds)) if isinstance(seconds, (int, float))
                  and math.isfinite(seconds) and seconds >= 0 else -1)
        artist, title = tag(result, "artist"), title_of(result)
        lines.append(f"#EXTINF:{length},{artist} - {title}" if artist else
                     f"#EXTINF:{length},{title}")
        lines.append(_entry_path(path, folder))
    return "\n".join(lines) + "\n", skipped


def write_playlist(results, playlist_path):
    """Writes the playlist whole, replacing the file only once it is
    complete. Returns the paths left out."""
    text, skipped = playlist_text(results, playlist_path)
    replace_file(playlist_path, text, ".playlist-")
    return skipped
