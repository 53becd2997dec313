"""A music library: analyse the audio files of a folder and find tracks that
mix well together.

The user chooses a folder; every .wav and .mp3 file in it (and below it) is
analysed with the tonalyx library on worker threads: duration, integrated
loudness, key with its Camelot code, and peak level. Results are kept in
"library.json" in the app's storage folder (ORVEL_APP_STORAGE_DATA; the
current folder when that is not set), so that a later run analyses only the
files that are new or have changed. Selecting a track shows the keys that mix
well with it; "Make voice note" rewrites a selected MP3 in place as a small
mono file.

The program serves its page on the socket in ORVEL_SERVER_UDS_PATH, or on
the address given as its first argument during development, and ends with
sys.exit(0) when the user quits.
"""

import json
import os
import sys
import tempfile
import threading

import orvel_ui as ui
# Packed into the launcher, the library lies beside this program, in the
# current folder, where the launcher's library lookup finds it by name.
import tonalyx

RECONNECT_GRACE_SECONDS = 60
ANALYSIS_THREADS = 2
SAVE_EVERY = 20  # results, so that an interrupted analysis keeps most of its work

COLUMNS = [
    {"key": "file", "title": "File", "stretch": True},
    {"key": "duration", "title": "Duration", "align": "end", "width": 90},
    {"key": "loudness", "title": "Loudness (LUFS)", "align": "end", "width": 145},
    {"key": "key_name", "title": "Key", "width": 110},
    {"key": "camelot", "title": "Camelot", "align": "center", "width": 85},
    {"key": "peak", "title": "Peak (dBFS)", "align": "end", "width": 115},
]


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


def file_stamp(path):
    """What tells a changed file from an unchanged one."""
    status = os.stat(path)
    return [status.st_size, status.st_mtime_ns]


class Library:
    """The analysed tracks of one folder, saved to a JSON file."""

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
        with self.lock:
            data = {"folder": self.folder, "tracks": dict(self.tracks)}
        folder = os.path.dirname(os.path.abspath(self.path))
        handle, temporary = tempfile.mkstemp(prefix=".library-", suffix=".json", dir=folder)
        try:
            with os.fdopen(handle, "w", encoding="utf-8") as file:
                json.dump(data, file, ensure_ascii=False)
            os.replace(temporary, self.path)
        except BaseException:
            os.unlink(temporary)
            raise

    def set_folder(self, folder):
        with self.lock:
            if folder != self.folder:
                self.folder = folder
                self.tracks = {}

    def files_to_analyse(self, files):
        """The files that are new or changed since their last analysis."""
        stale = []
        with self.lock:
            for path in list(self.tracks):
                if path not in files:
                    del self.tracks[path]  # gone from the folder
            for path in files:
                try:
                    stamp = file_stamp(path)
                except OSError:
                    stamp = None
                track = self.tracks.get(path)
                if track is None or track.get("stamp") != stamp:
                    stale.append(path)
        return stale

    def store(self, result):
        path = result["file"]
        try:
            stamp = file_stamp(path)
        except OSError:
            stamp = None
        with self.lock:
            self.tracks[path] = {"stamp": stamp, "result": result}

    def results(self):
        with self.lock:
            return [track["result"] for track in self.tracks.values()]

    def result_of(self, path):
        with self.lock:
            return self.tracks.get(path, {}).get("result", {})


def format_duration(seconds):
    minutes, rest = divmod(int(round(seconds)), 60)
    return f"{minutes}:{rest:02d}"


def table_row(result, folder):
    name = os.path.relpath(result["file"], folder) if folder else result["file"]
    row = {"key": result["file"], "file": name}
    if "error" in result:
        row.update(duration="", loudness="", camelot="", peak="",
                   key_name={"text": result["error"], "color": "error"})
        return row
    lufs, peak = result.get("loudness_lufs"), result.get("peak_dbfs")
    row["duration"] = {"text": format_duration(result["duration_s"]), "value": result["duration_s"]}
    row["loudness"] = ({"text": f"{lufs:.1f}", "value": lufs} if lufs is not None and lufs > -300
                       else {"text": "silent", "value": -300, "color": "muted"})
    row["key_name"] = result.get("key") or ""
    row["camelot"] = result.get("camelot") or ""
    row["peak"] = ({"text": f"{peak:.1f}", "value": peak} if peak is not None
                   else {"text": "silent", "value": -1000, "color": "muted"})
    return row


class Analysis:
    """One run over a list of files on worker threads; cancel() stops it
    after the files in progress."""

    def __init__(self, files, on_result, on_progress, on_end):
        self.files = files
        self.cancelled = threading.Event()
        self._on_result, self._on_progress, self._on_end = on_result, on_progress, on_end

    def run(self):
        done = 0
        try:
            for result in tonalyx.analyze(self.files, jobs=ANALYSIS_THREADS):
                done += 1
                self._on_result(result)
                self._on_progress(done, len(self.files))
                if self.cancelled.is_set():
                    break  # the files in progress finish; no others start
        finally:
            self._on_end(done)

    def cancel(self):
        self.cancelled.set()


class LibraryPage:
    """The page shown to one view."""

    def __init__(self, library, page):
        self.library = library
        self.page = page
        self.analysis = None
        self.selected = None  # the selected track's file path
        self.filtering = False

        self.folder_text = ui.Text(library.folder or "No folder chosen", id="folder",
                                   color="muted", expand=True, wrap=False)
        self.progress = ui.Progress(0, id="progress", expand=True)
        self.progress_text = ui.Text("", id="progress-text")
        self.progress_row = ui.Row([self.progress, self.progress_text,
                                    ui.Button("Cancel", id="cancel", on_click=self.cancel)],
                                   id="progress-row", visible=False)
        self.table = ui.Table(COLUMNS, self.rows(), id="tracks", expand=True,
                              sort={"column": "file", "descending": False},
                              on_select=self.track_selected)
        self.match_text = ui.Text("Select a track to see the keys that mix well with it.",
                                  id="matches", color="muted", expand=True)
        self.filter_button = ui.Button("Show matching keys", id="filter", enabled=False,
                                       on_click=self.toggle_filter)
        self.voice_button = ui.Button("Make voice note", id="voice-note", enabled=False,
                                      on_click=self.ask_voice_note)
        self.status = ui.Text(self.summary(), id="status", color="muted")
        self.rescan_button = ui.Button("Analyse again", id="rescan", on_click=self.rescan,
                                       enabled=bool(library.folder))

        page.window(title="Music library", min_width=640, min_height=400, icon="icon.png",
                    menu=[ui.Menu("File", [
                        ui.MenuItem("Choose folder\u2026", self.choose_folder, id="menu-open",
                                    shortcut="Ctrl+O"),
                        ui.MenuItem("Analyse again", self.rescan, id="menu-rescan",
                                    shortcut="F5"),
                        ui.SEPARATOR,
                        ui.MenuItem("Quit", self.request_quit, id="menu-quit", shortcut="Ctrl+Q"),
                    ])])
        page.on_close = self.closing
        page.show(ui.Column([
            ui.Row([
                ui.Button("Choose folder\u2026", id="choose", on_click=self.choose_folder),
                self.folder_text,
                self.rescan_button,
            ], spacing=10),
            self.progress_row,
            self.table,
            ui.Row([self.match_text, self.filter_button, self.voice_button], spacing=10),
            self.status,
        ], spacing=10), title="Music library")
        if library.folder and os.path.isdir(library.folder):
            self.analyse(library.folder)

    # The table

    def rows(self):
        return [table_row(result, self.library.folder) for result in self.library.results()]

    def summary(self):
        results = self.library.results()
        failed = sum(1 for result in results if "error" in result)
        text = f"{len(results)} tracks"
        return text + (f", {failed} could not be read" if failed else "")

    def track_selected(self, event):
        keys = event.value or []
        self.selected = keys[0] if keys else None
        result = self.library.result_of(self.selected)
        matches = compatible_keys(result.get("camelot"))
        if matches:
            self.page.update(self.match_text, color="",
                             value=f"{os.path.basename(self.selected)} ({result['camelot']}, "
                                   f"{result['key']}) mixes well with " + ", ".join(matches))
        else:
            self.page.update(
                self.match_text, color="muted",
                value="Select an analysed track to see the keys that mix well with it.")
        self.page.update(self.filter_button, enabled=bool(matches) or self.filtering)
        self.page.update(self.voice_button, enabled=bool(self.selected) and
                         self.selected.lower().endswith(".mp3") and self.analysis is None)
        if self.filtering and matches:
            self.show_matching(matches)

    def toggle_filter(self, event):
        self.filtering = not self.filtering
        self.page.update(self.filter_button,
                         text="Show all tracks" if self.filtering else "Show matching keys")
        if not self.filtering:
            self.page.update(self.table, shown_keys=None)
            return
        self.show_matching(compatible_keys(self.library.result_of(self.selected).get("camelot")))

    def show_matching(self, matches):
        keys = [result["file"] for result in self.library.results()
                if result.get("camelot") in matches]
        self.page.update(self.table, shown_keys=keys)

    # Analysis

    def choose_folder(self, event):
        self.page.choose_folder(self.folder_chosen, title="Choose a music folder",
                                folder=self.library.folder or os.path.expanduser("~"))

    def folder_chosen(self, event):
        if event.value:
            self.analyse(event.value)

    def rescan(self, event):
        if self.library.folder:
            self.analyse(self.library.folder)

    def analyse(self, folder):
        if self.analysis is not None:
            self.page.message("An analysis is already running.", title="Music library")
            return
        changed_folder = folder != self.library.folder
        self.library.set_folder(folder)
        files = list(tonalyx.audio_files([folder]))
        stale = self.library.files_to_analyse(set(files))
        self.page.update(self.folder_text, value=folder, color="")
        self.page.update(self.rescan_button, enabled=True)
        if changed_folder or len(files) != len(self.library.results()):
            self.filtering = False
            self.page.update(self.filter_button, text="Show matching keys", enabled=False)
            self.page.set_rows(self.table, self.rows())
            self.page.update(self.table, shown_keys=None)
        if not stale:
            self.library.save()
            self.page.update(self.status, value=self.summary() + ", all up to date")
            return
        self.analysis = Analysis(stale, self.result_arrived, self.progress_made,
                                 self.analysis_ended)
        self.page.update(self.progress, value=0)
        self.page.update(self.progress_text, value=f"0 done, {len(stale)} left")
        self.page.update(self.progress_row, visible=True)
        self.page.update(self.voice_button, enabled=False)
        self.page.run_thread(self.analysis.run)

    # These three run on the analysis thread; page updates are safe there.

    def result_arrived(self, result):
        self.library.store(result)
        self.page.upsert_rows(self.table, [table_row(result, self.library.folder)])

    def progress_made(self, done, total):
        self.page.update(self.progress, value=done / total)
        self.page.update(self.progress_text, value=f"{done} done, {total - done} left")
        if done % SAVE_EVERY == 0:
            self.library.save()

    def analysis_ended(self, done):
        self.library.save()
        self.page.call_soon(self.finish_analysis, done)

    def finish_analysis(self, done):
        cancelled = self.analysis is not None and self.analysis.cancelled.is_set()
        self.analysis = None
        self.page.update(self.progress_row, visible=False)
        self.page.update(self.status, value=self.summary() + (", analysis cancelled" if cancelled
                                                              else ""))
        self.page.update(self.voice_button, enabled=bool(self.selected) and
                         self.selected.lower().endswith(".mp3"))

    def cancel(self, event):
        if self.analysis is not None:
            self.analysis.cancel()
            self.page.update(self.progress_text, value="Cancelling\u2026")

    # Voice notes

    def ask_voice_note(self, event):
        path = self.selected
        if not path:
            return
        self.page.confirm(
            f"\u201c{os.path.basename(path)}\u201d is rewritten in place as a mono 48 kHz "
            "32 kbit/s voice note, with quiet parts at its start and end cut. This cannot be "
            "undone.", lambda answer: answer.value and self.page.run_thread(self.voice_note, path),
            title="Make voice note", ok="Rewrite", destructive=True)

    def voice_note(self, path):
        try:
            tonalyx.encode(path)
        except (OSError, tonalyx.EncodeError, tonalyx.DecodeError) as error:
            self.page.message(f"\u201c{os.path.basename(path)}\u201d could not be rewritten: "
                              f"{error}", title="Make voice note", level="error")
            return
        result = tonalyx.analyze_file(path)
        self.library.store(result)
        self.library.save()
        self.page.upsert_rows(self.table, [table_row(result, self.library.folder)])

    # Ending

    def closing(self, event):
        """Asked before the window closes: not while an analysis runs,
        unless the user confirms."""
        if self.analysis is None:
            self.library.save()
            return True
        self.request_quit(event)
        return False

    def request_quit(self, event):
        if self.analysis is None:
            self.quit(event)
            return
        self.page.confirm("An analysis is running. Quit anyway? Files analysed so far are kept.",
                          self.quit_confirmed, title="Quit", ok="Quit")
        return False

    def quit_confirmed(self, event):
        if event.value:
            self.quit(event)

    def quit(self, event):
        if self.analysis is not None:
            self.analysis.cancel()
        self.library.save()
        self.page.quit()


def main():
    storage = os.environ.get("ORVEL_APP_STORAGE_DATA") or os.getcwd()
    library = Library(os.path.join(storage, "library.json"))
    address = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] not in ("", "--debug") else None
    ui.serve(lambda page: LibraryPage(library, page), address,
             reconnect_grace=RECONNECT_GRACE_SECONDS)


if __name__ == "__main__":
    main()
    sys.exit(0)
