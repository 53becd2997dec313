"""The page shown to one view: the table of tracks with its search, the
harmonic-mix filter, the analysis's progress and the playlist export.

Everything here runs on the serving thread except the analysis, whose
batches are stored on the worker thread and handed back with call_soon.
"""

import os
import sys
import threading
import time

import orvel_ui as ui

from . import tagger, tracks
from .playlist import write_playlist
from .runner import Analysis
from .tagger import TagRun, album_companions

SAVE_SECONDS = 10  # while analysing: an interrupted run keeps most of its work
TITLE = "Music library"
CHOOSE_HINT = "Choose a folder with your music: File \u25b8 Choose folder\u2026 or Ctrl+O."


def progress_text(doing, done, total):
    return f"{doing} {done:,} of {total:,} {'file' if total == 1 else 'files'}"


def prepare(results):
    """Each result with its row and search text."""
    return [(result, tracks.table_row(result), tracks.search_text(result)) for result in results]


class LibraryPage:
    def __init__(self, library, page, analyse, audio_files, encode=None, analyze_file=None,
                 find_tool=None, settings=None):
        self.library = library
        self.settings = settings  # the window's own settings kept between runs, if any
        self.page = page
        self.analyse_files = analyse  # files -> iterable of results
        self.audio_files = audio_files  # folder -> iterable of paths
        self.encode, self.analyze_file = encode, analyze_file
        self.find_tool = find_tool  # () -> the tag-writing tool's path, or None
        # The run in progress: an Analysis, or a TagRun writing tags; either
        # keeps the other, "Analyse again" and voice notes from starting.
        self.running = None
        self.tag_progress = [0, 0]  # files answered by the tag run, and all of them
        self.tag_unchanged = set()  # files tagged whose results matched them before the run
        self.failure = None  # what stopped the last analysis, if anything did
        self.last_save = 0.0
        self.selected = None  # the selected track's path (the first, of several)
        self.selection = []  # every selected track's path
        self.pinned = None  # the track the harmonic filter shows matches for
        self.query = ""
        self.sort = {"column": "title", "descending": False}
        # What the filters and counts need of each track, kept here so that
        # a batch of results costs in proportion to its size, not the library's.
        self.haystacks = {}  # path -> what a search looks through
        self.camelots = {}  # path -> Camelot code
        self.failed = set()  # paths that could not be read
        self.shown = None  # the paths the table shows, None for all
        self.empty_state_shown = None  # (hint, has tracks) as last sent
        self.pending_lock = threading.Lock()  # results handed from the analysis thread
        self.pending, self.pending_progress, self.apply_scheduled = [], (0, 1), False

        self.folder_text = ui.Text(library.folder or "No folder chosen", id="folder",
                                   color="muted", expand=True, wrap=False)
        self.search = ui.TextField("", id="search", hint="Search title, artist, album, path",
                                   min_width=240, keys=["Escape"], on_change=self.searched,
                                   on_key=self.search_key)
        self.rescan_button = ui.Button("Analyse again", id="rescan", on_click=self.rescan,
                                       enabled=bool(library.folder))
        self.empty_text = ui.Text(CHOOSE_HINT, id="empty-text", size=16, align="center")
        # Empty texts above and below share the spare height, which centres
        # the hint in the window.
        self.empty_state = ui.Column([
            ui.Text("", expand=True),
            self.empty_text,
            ui.Button("Choose folder\u2026", id="empty-choose", on_click=self.choose_folder,
                      align_self="center"),
            ui.Text("", expand=True),
        ], id="empty", align="center", expand=True, visible=False)
        self.tags_button = ui.Button("Write tags\u2026", id="write-tags", on_click=self.ask_tags,
                                     enabled=False)
        layout = settings.get("columns") if settings is not None else None
        self.table = ui.Table(tracks.COLUMNS, [], id="tracks", expand=True, selection="multi",
                              user_columns=True, on_layout=self.columns_arranged,
                              layout=layout if isinstance(layout, dict) else None,
                              sort=dict(self.sort), on_select=self.track_selected,
                              on_sort=self.sorted, on_activate=self.activated)
        self.match_text = ui.Text("Select a track to see the keys that mix well with it.",
                                  id="matches", color="muted", expand=True, wrap=False)
        self.filter_button = ui.Button("Show matching keys", id="filter", enabled=False,
                                       min_width=170, on_click=self.toggle_filter)
        self.play_button = ui.Button("Open in player", id="play", enabled=False,
                                     tooltip="Double click or Enter on a track does the same",
                                     on_click=self.play_selected)
        self.voice_button = ui.Button("Make voice note", id="voice-note", enabled=False,
                                      on_click=self.ask_voice_note)
        self.export_button = ui.Button("Export playlist\u2026", id="export",
                                       on_click=self.ask_export)
        self.status = ui.Text("", id="status", color="muted", expand=True)
        self.progress = ui.Progress(0, id="progress", max_width=220, visible=False)
        self.progress_text = ui.Text("", id="progress-text", color="muted")
        self.cancel_button = ui.Button("Cancel", id="cancel", visible=False, on_click=self.cancel)

        page.window(title=TITLE, min_width=640, min_height=400, icon="icon.png",
                    menu=[ui.Menu("File", [
                        ui.MenuItem("Choose folder\u2026", self.choose_folder, id="menu-open",
                                    shortcut="Ctrl+O"),
                        ui.MenuItem("Analyse again", self.rescan, id="menu-rescan",
                                    shortcut="F5"),
                        ui.MenuItem("Export playlist\u2026", self.ask_export, id="menu-export",
                                    shortcut="Ctrl+E"),
                        ui.MenuItem("Open in player", self.play_selected, id="menu-play",
                                    shortcut="Ctrl+Return"),
                        ui.MenuItem("Write tags\u2026", self.ask_tags, id="menu-tags",
                                    shortcut="Ctrl+T"),
                        ui.SEPARATOR,
                        ui.MenuItem("Quit", self.request_quit, id="menu-quit", shortcut="Ctrl+Q"),
                    ])],
                    shortcuts=[ui.Shortcut("Ctrl+F", self.focus_search, id="find")])
        page.on_close = self.closing
        page.show(ui.Column([
            ui.Row([
                ui.Button("Choose folder\u2026", id="choose", on_click=self.choose_folder),
                self.folder_text,
                self.search,
                self.rescan_button,
                self.tags_button,
            ], spacing=10),
            self.empty_state,
            self.table,
            ui.Row([self.match_text, self.filter_button, self.play_button, self.voice_button,
                    self.export_button],
                   spacing=10),
            # Progress lives in the status row, whose height does not change,
            # so that nothing above it moves while an analysis runs.
            ui.Row([self.status, self.progress, self.progress_text, self.cancel_button],
                   spacing=10, min_height=32),
        ], spacing=10), title=TITLE)
        self.reload_rows()
        if library.folder and os.path.isdir(library.folder):
            self.analyse(library.folder)

    # The table and what it shows

    def reload_rows(self):
        results = self.library.results()
        self.haystacks = {result["file"]: tracks.search_text(result) for result in results}
        self.camelots = {result["file"]: result.get("camelot") for result in results}
        self.failed = {result["file"] for result in results if "error" in result}
        self.page.set_rows(self.table, [tracks.table_row(result) for result in results])
        self.refresh_shown()

    def filter_test(self):
        """A test of a path against the search and the harmonic filter, or
        None when neither is on."""
        words = self.query.casefold().split()
        if not words and self.pinned is None:
            return None
        matches = (set(tracks.compatible_keys(self.camelots.get(self.pinned)))
                   if self.pinned is not None else None)

        def passes(path):
            if matches is not None and self.camelots.get(path) not in matches:
                return False
            haystack = self.haystacks.get(path, "")
            return all(word in haystack for word in words)

        return passes

    def refresh_shown(self, changed_paths=None):
        """Brings the table's shown rows in line with the filters: all paths
        checked again, or only changed_paths when the filters stayed the
        same and only those rows changed."""
        passes = self.filter_test()
        if passes is None:
            shown = None
        elif changed_paths is None or self.shown is None:
            shown = {path for path in self.haystacks if passes(path)}
        else:
            shown = set(self.shown)
            for path in changed_paths:
                if passes(path):
                    shown.add(path)
                else:
                    shown.discard(path)
        if shown != self.shown:
            self.shown = shown
            self.page.update(self.table, shown_keys=None if shown is None else sorted(shown))
        self.refresh_status()
        self.refresh_empty_state()

    def summary(self):
        total = len(self.haystacks)
        failed = len(self.failed)
        noun = "track" if total == 1 else "tracks"
        text = (f"{len(self.shown)} of {total} {noun}" if self.shown is not None
                else f"{total} {noun}")
        return text + (f", {failed} could not be read" if failed else "")

    def refresh_status(self, note=""):
        self.page.update(self.status, value=self.summary() + note)

    def refresh_empty_state(self):
        has_tracks = bool(self.haystacks)
        if not self.library.folder:
            hint = CHOOSE_HINT
        elif self.running is not None:
            hint = f"Analysing \u201c{os.path.basename(self.library.folder)}\u201d\u2026"
        elif self.failure is not None:
            hint = "The analysis stopped before any track was done. Try again with F5."
        else:
            hint = (f"No audio files in \u201c{self.library.folder}\u201d. "
                    "Choose another folder with Ctrl+O.")
        if (hint, has_tracks) == self.empty_state_shown:
            return  # as it is: a batch of results sends nothing here
        self.empty_state_shown = (hint, has_tracks)
        self.page.update(self.empty_text, value=hint)
        self.page.update(self.empty_state, visible=not has_tracks)
        self.page.update(self.table, visible=has_tracks)
        self.page.update(self.export_button, enabled=has_tracks)
        self.page.update(self.tags_button, enabled=has_tracks and self.running is None)

    def searched(self, event):
        self.query = event.value or ""
        self.refresh_shown()

    def search_key(self, event):
        if event.value == "Escape":
            self.page.update(self.search, value="")
            self.query = ""
            self.refresh_shown()

    def focus_search(self, event):
        self.page.focus(self.search)

    def columns_arranged(self, event):
        """The user hid, showed or moved a column: kept for the next run."""
        if self.settings is not None and isinstance(event.value, dict):
            self.settings.set("columns", event.value)

    def sorted(self, event):
        if isinstance(event.value, dict) and event.value.get("column"):
            self.sort = {"column": event.value["column"],
                         "descending": bool(event.value.get("descending"))}

    def shown_results(self):
        """The shown tracks in the order the table shows them."""
        shown = None if self.shown is None else set(self.shown)
        results = [result for result in self.library.results()
                   if shown is None or result["file"] in shown]
        column = self.sort["column"]
        rows = {result["file"]: tracks.table_row(result) for result in results}
        results.sort(key=lambda result: tracks.sort_key(rows[result["file"]], column),
                     reverse=self.sort["descending"])
        return results

    # Selection and the harmonic filter

    def track_selected(self, event):
        keys = event.value or []
        self.selection = list(keys)
        self.selected = keys[0] if keys else None
        if self.pinned is None:
            self.describe_matches(self.selected)
            self.page.update(self.filter_button, enabled=bool(self.matches_of(self.selected)))
        self.page.update(self.voice_button, enabled=self.can_make_voice_note())
        self.page.update(self.play_button, enabled=self.selected is not None)

    def matches_of(self, path):
        return tracks.compatible_keys(self.library.result_of(path).get("camelot")) if path else []

    def describe_matches(self, path):
        result = self.library.result_of(path) if path else {}
        matches = self.matches_of(path)
        if "error" in result:
            self.page.update(self.match_text, color="error", tooltip=path,
                             value=f"{tracks.title_of(result)} could not be read: "
                                   f"{result['error']}")
            return
        if not matches:
            self.page.update(self.match_text, color="muted", tooltip=path or "",
                             value="Select an analysed track to see the keys that mix well "
                                   "with it.")
            return
        lead = "Showing tracks that mix with" if self.pinned else ""
        name = tracks.title_of(result)
        text = (f"{lead} {name} ({result['camelot']}): " + ", ".join(matches) if lead else
                f"{name} ({result['camelot']}, {result.get('key', '')}) mixes well with "
                + ", ".join(matches))
        self.page.update(self.match_text, color="", value=text, tooltip=path)

    def toggle_filter(self, event):
        if self.pinned is None and self.matches_of(self.selected):
            self.pinned = self.selected
            self.page.update(self.filter_button, text="Show all tracks")
        else:
            self.pinned = None
            self.page.update(self.filter_button, text="Show matching keys",
                             enabled=bool(self.matches_of(self.selected)))
        self.describe_matches(self.pinned or self.selected)
        self.refresh_shown()

    def clear_filter(self):
        if self.pinned is not None:
            self.pinned = None
            self.page.update(self.filter_button, text="Show matching keys", enabled=False)

    def activated(self, event):
        """Double click or Enter on a row: the track opens in the desktop's
        player."""
        if event.value:
            self.open_track(event.value)

    def play_selected(self, event):
        if self.selected:
            self.open_track(self.selected)

    def open_track(self, path):
        def answered(answer):
            value = answer.value if isinstance(answer.value, dict) else {}
            if not value.get("opened"):
                self.page.message(value.get("error") or f"\u201c{path}\u201d could not be opened.",
                                  title="Open in player", level="error")

        self.page.open(path, on_answer=answered)

    # Analysis

    def choose_folder(self, event):
        self.page.choose_folder(self.folder_chosen, title="Choose a music folder",
                                folder=self.library.folder or os.path.expanduser("~"))

    def folder_chosen(self, event):
        if event.value:
            self.analyse(event.value)

    def rescan(self, event):
        if self.library.folder and self.running is None:
            self.analyse(self.library.folder)

    def analyse(self, folder):
        if self.running is not None:
            self.page.message("Tags are being written; choose the folder again once they are."
                              if isinstance(self.running, TagRun) else
                              "An analysis is already running.", title=TITLE)
            return
        changed_folder = folder != self.library.folder
        self.library.set_folder(folder)
        files = list(self.audio_files(folder))
        count_before = self.library.count()
        stale = self.library.files_to_analyse(set(files))
        self.page.update(self.folder_text, value=folder, color="")
        if changed_folder or self.library.count() != count_before:
            self.clear_filter()
            self.reload_rows()
        if not stale:
            self.save_library()
            self.refresh_status(", all up to date")
            self.refresh_empty_state()
            self.page.update(self.rescan_button, enabled=True)
            return
        self.failure = None
        analysis = Analysis(stale, self.analyse_files, self.batch_analysed, self.analysis_ended)
        self.last_save = time.monotonic()
        self.start_running(analysis, analysis.run, progress_text("Analysing", 0, len(stale)))

    # These two run on the analysis thread.

    def batch_analysed(self, results, done, total):
        self.library.store(results)
        if time.monotonic() - self.last_save >= SAVE_SECONDS:
            self.save_library()
            self.last_save = time.monotonic()
        self.queue_results(results, done, total)

    def queue_results(self, results, done, total):
        """Hands results to the serving thread. Rows are built here, off the
        serving thread, which only sends them. Batches that arrive while the
        serving thread is busy are applied together, so that a key press
        never waits behind a queue of them."""
        prepared = prepare(results)
        with self.pending_lock:
            self.pending.extend(prepared)
            self.pending_progress = (done, total)
            if self.apply_scheduled:
                return
            self.apply_scheduled = True
        self.page.call_soon(self.apply_pending)

    def apply_pending(self):
        with self.pending_lock:
            prepared, self.pending = self.pending, []
            done, total = self.pending_progress
            self.apply_scheduled = False
        self.apply_batch(prepared, done, total)

    def analysis_ended(self, done):
        self.save_library()
        self.page.call_soon(self.finish_analysis)

    def apply_batch(self, prepared, done, total):
        """One table update, one progress update and one status update for a
        whole batch of results."""
        for result, _, haystack in prepared:
            path = result["file"]
            self.haystacks[path] = haystack
            self.camelots[path] = result.get("camelot")
            if "error" in result:
                self.failed.add(path)
            else:
                self.failed.discard(path)
        self.page.upsert_rows(self.table, [row for _, row, _ in prepared])
        if self.running is not None and not self.running.cancelled.is_set():
            doing = "Writing tags:" if isinstance(self.running, TagRun) else "Analysing"
            self.page.update(self.progress, value=done / total)
            self.page.update(self.progress_text, value=progress_text(doing, done, total))
        self.refresh_shown([result["file"] for result, _, _ in prepared])

    def start_running(self, run, worker, text):
        self.running = run
        self.page.update(self.rescan_button, enabled=False)
        self.page.update(self.voice_button, enabled=False)
        self.page.update(self.tags_button, enabled=False)
        self.page.update(self.progress, value=0, visible=True)
        self.page.update(self.progress_text, value=text)
        self.page.update(self.cancel_button, visible=True, enabled=True)
        self.refresh_status()
        self.refresh_empty_state()
        self.page.run_thread(worker)

    def stop_running(self):
        """Ends the run in progress on the page; True when it was cancelled."""
        cancelled = self.running is not None and self.running.cancelled.is_set()
        self.running = None
        self.page.update(self.progress, visible=False)
        self.page.update(self.progress_text, value="")
        self.page.update(self.cancel_button, visible=False)
        self.page.update(self.rescan_button, enabled=bool(self.library.folder))
        self.page.update(self.tags_button, enabled=bool(self.haystacks))
        self.page.update(self.voice_button, enabled=self.can_make_voice_note())
        return cancelled

    def finish_analysis(self):
        error = self.running.error if self.running is not None else None
        cancelled = self.stop_running()
        self.failure = error
        self.refresh_status(", analysis failed" if error else
                            ", analysis cancelled" if cancelled else "")
        self.refresh_empty_state()
        if error is not None:
            self.page.message(f"The analysis stopped: {error}", title=TITLE, level="error")

    def cancel(self, event):
        if self.running is not None:
            self.running.cancel()
            self.page.update(self.progress_text, value="Cancelling\u2026")
            self.page.update(self.cancel_button, enabled=False)

    # Playlist

    def ask_export(self, event):
        if self.library.count() == 0:
            self.page.message("There are no tracks to export yet. " + CHOOSE_HINT, title=TITLE)
            return
        folder = self.library.folder or os.path.expanduser("~")
        name = (os.path.basename(folder.rstrip(os.sep)) or "playlist") + ".m3u8"
        self.page.save_file(self.export_chosen, title="Export playlist", folder=folder,
                            name=name, filters=["Playlists (*.m3u8)"])

    def export_chosen(self, event):
        if not event.value:
            return
        path = event.value
        if not path.lower().endswith((".m3u8", ".m3u")):
            path += ".m3u8"
        results = self.shown_results()
        try:
            skipped = write_playlist(results, path)
        except OSError as error:
            self.page.message(f"The playlist could not be saved: {error}",
                              title="Export playlist", level="error")
            return
        written = len(results) - len(skipped)
        note = (f"; {len(skipped)} left out (line breaks in their paths)" if skipped else "")
        self.refresh_status(f", playlist of {written} saved as {os.path.basename(path)}{note}")

    # Gain, key and tempo tags

    def tag_targets(self):
        """The readable tracks to tag: the selected ones, or every one."""
        chosen = self.selection or list(self.haystacks)
        return [path for path in chosen if path in self.haystacks and path not in self.failed]

    def ask_tags(self, event):
        if self.running is not None:
            self.page.message("Tags are already being written." if isinstance(self.running, TagRun)
                              else "Tags can be written once the analysis has finished.",
                              title=TITLE)
            return
        tool = self.find_tool() if self.find_tool is not None else None
        if tool is None:
            self.page.message(tagger.NO_TOOL, title="Write tags", level="error")
            return
        files = self.tag_targets()
        if not files:
            self.page.message("None of the selected tracks could be read, so none can be "
                              "tagged.", title="Write tags")
            return
        companions = album_companions(files, self.haystacks)
        self.page.confirm(
            tagger.confirmation(files, companions, bool(self.selection), self.library.folder),
            lambda answer: answer.value and self.write_tags(tool, files + companions),
            title="Write tags", ok="Write tags")

    def write_tags(self, tool, files):
        run = TagRun(tool, files, self.file_tagged)
        self.tag_progress = [0, len(files)]

        def work():
            try:
                # Only these keep their results with their files' new stamps.
                self.tag_unchanged = self.library.unchanged(files)
                run.run()
            finally:
                self.page.call_soon(self.finish_tagging, run)

        self.start_running(run, work, progress_text("Writing tags:", 0, len(files)))

    def file_tagged(self, record):
        """On the tag run's thread: one file's line from the tool."""
        self.tag_progress[0] += 1
        result = dict(self.library.result_of(record["file"]))
        if not result:
            return  # not a track of this library
        result["tag_status"] = record["status"]
        if record["status"] in tagger.HOLDS_TAGS and record["file"] in self.tag_unchanged:
            # Stored with the file's new size and time, so that tagging does
            # not make it look changed to the next analysis.
            self.library.store([result])
        else:
            # The file was not written, or had changed since its analysis:
            # the old stamp stays, and the next analysis measures it again
            # if it has changed.
            self.library.update(result)
        self.queue_results([result], *self.tag_progress)

    def finish_tagging(self, run):
        self.stop_running()
        self.save_library()
        text, level = tagger.outcome(run)
        self.refresh_status(", " + text.split("\n")[0].rstrip("."))
        self.page.message(text, title="Write tags", level=level)

    # Voice notes

    def can_make_voice_note(self):
        return (self.encode is not None and self.running is None and bool(self.selected)
                and self.selected.lower().endswith(".mp3"))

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
            self.encode(path)
        except Exception as error:  # the package's decode and encode errors, and OSError
            self.page.message(f"\u201c{os.path.basename(path)}\u201d could not be rewritten: "
                              f"{error}", title="Make voice note", level="error")
            return
        result = self.analyze_file(path)
        self.library.store([result])
        self.save_library()
        self.page.call_soon(self.apply_batch, prepare([result]), 1, 1)

    def save_library(self):
        """Saves the results; a storage folder that cannot take them is
        reported in the console log, and the window goes on (and can still
        be quit) with the results in memory."""
        try:
            self.library.save()
        except OSError as error:
            print(f"music-library: cannot save {self.library.path}: {error}", file=sys.stderr)

    # Ending

    def closing(self, event):
        """Asked before the window closes: not while an analysis runs,
        unless the user confirms."""
        if self.running is None:
            self.save_library()
            return True
        self.request_quit(event)
        return False

    def request_quit(self, event):
        if self.running is None:
            self.quit(event)
            return
        self.page.confirm("Tags are being written. Quit anyway? The file being written is left as "
                          "it was; files already written keep their new tags."
                          if isinstance(self.running, TagRun) else
                          "An analysis is running. Quit anyway? Files analysed so far are kept.",
                          self.quit_confirmed, title="Quit", ok="Quit")
        return False

    def quit_confirmed(self, event):
        if event.value:
            self.quit(event)

    def quit(self, event):
        if self.running is not None:
            self.running.cancel()
        self.save_library()
        self.page.quit()
