"""The analysed tracks of one folder, kept in a JSON file between runs.

A track is analysed again only when its file is new, has changed (its size
or modification time differs from the stored stamp) or was analysed by a
version of the program that did not yet measure what the table shows.
"""

import json
import os
import sys
import threading

from .atomic import replace_file

# A measured result without these fields was stored by an earlier version:
# it is analysed again, so that its row does not show a blank column forever.
REQUIRED_FIELDS = ("true_peak_dbtp",)


def file_stamp(path):
    """What tells a changed file from an unchanged one."""
    status = os.stat(path)
    return [status.st_size, status.st_mtime_ns]


def is_current(result):
    return "error" in result or all(name in result for name in REQUIRED_FIELDS)


class Library:
    """The analysed tracks of one folder, saved to a JSON file. Safe to use
    from several threads."""

    def __init__(self, path):
        self.path = path
        self.folder = None
        self.tracks = {}  # file path -> {"stamp": [...], "result": {...}}
        self.lock = threading.Lock()
        self._load()

    def _load(self):
        try:
            with open(self.path, encoding="utf-8") as file:
                stored = json.load(file)
            self.folder = stored.get("folder")
            self.tracks = {path: track for path, track in stored.get("tracks", {}).items()
                           if isinstance(track, dict) and isinstance(track.get("result"), dict)}
        except FileNotFoundError:
            pass
        except (OSError, ValueError, AttributeError) as error:
            # Keep the damaged file for a look, and start afresh.
            print(f"music-library: cannot read {self.path}: {error}", file=sys.stderr)
            try:
                os.replace(self.path, self.path + ".damaged")
            except OSError:
                pass

    def save(self):
        """Writes the file whole through a temporary file, so that a crash
        while saving leaves the previous version."""
        with self.lock:
            data = {"folder": self.folder, "tracks": dict(self.tracks)}
        replace_file(self.path, json.dumps(data, ensure_ascii=False), ".library-")

    def set_folder(self, folder):
        with self.lock:
            if folder != self.folder:
                self.folder = folder
                self.tracks = {}

    def files_to_analyse(self, files):
        """The files that are new or changed since their last analysis;
        tracks whose files are gone from the folder are dropped."""
        stale = []
        with self.lock:
            for path in list(self.tracks):
                if path not in files:
                    del self.tracks[path]
            for path in files:
                try:
                    stamp = file_stamp(path)
                except OSError:
                    stamp = None
                track = self.tracks.get(path)
                if track is None or track.get("stamp") != stamp or not is_current(track["result"]):
                    stale.append(path)
        return stale

    def store(self, results):
        """Keeps results (dicts with "file"), each with its file's stamp."""
        stamped = []
        for result in results:
            try:
                stamp = file_stamp(result["file"])
            except OSError:
                stamp = None
            stamped.append((result["file"], {"stamp": stamp, "result": dict(result)}))
        with self.lock:
            self.tracks.update(stamped)

    def unchanged(self, paths):
        """Those of `paths` whose files still have the stamp stored with
        their results."""
        with self.lock:
            stamps = {path: self.tracks.get(path, {}).get("stamp") for path in paths}
        kept = set()
        for path, stamp in stamps.items():
            try:
                if stamp is not None and file_stamp(path) == stamp:
                    kept.add(path)
            except OSError:
                pass
        return kept

    def update(self, result):
        """Replaces a track's result but keeps its stamp, so that a change
        to the file since the stamp was taken still shows."""
        with self.lock:
            track = self.tracks.get(result["file"])
            if track is not None:
                track["result"] = dict(result)

    def results(self):
        with self.lock:
            return [track["result"] for track in self.tracks.values()]

    def count(self):
        with self.lock:
            return len(self.tracks)

    def result_of(self, path):
        with self.lock:
            return self.tracks.get(path, {}).get("result", {})
