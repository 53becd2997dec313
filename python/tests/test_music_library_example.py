"""The music-library example: its stored results, rows, playlists and
batched analysis, and its page driven through the view stub."""

import contextlib
import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest

import orvel_ui as ui
from view_stub import ViewStub, find

_EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "music-library")
sys.path.insert(0, _EXAMPLE)

from musiclib import playlist, runner, settings, store, tracks  # noqa: E402
from musiclib.page import LibraryPage  # noqa: E402
from test_music_library_tags import write_tool  # noqa: E402


def measured(path, camelot="8A", key="A minor", duration=200.0, **fields):
    result = {"file": path, "duration_s": duration, "loudness_lufs": -14.0,
              "true_peak_dbtp": -1.0, "key": key, "camelot": camelot}
    result.update(fields)
    return result


class CompatibleKeysTest(unittest.TestCase):
    def test_neighbours_on_the_wheel(self):
        cases = [("8A", ["8A", "8B", "7A", "9A"]), ("12B", ["12B", "12A", "11B", "1B"]),
                 ("1A", ["1A", "1B", "12A", "2A"]), ("", []), (None, []), ("X", [])]
        for code, expected in cases:
            with self.subTest(code=code):
                self.assertEqual(tracks.compatible_keys(code), expected)


class LibraryTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.store = os.path.join(self.folder.name, "library.json")
        self.song = os.path.join(self.folder.name, "song.wav")
        with open(self.song, "wb") as file:
            file.write(b"RIFF")

    def test_only_new_and_changed_files_are_analysed_again(self):
        library = store.Library(self.store)
        library.set_folder(self.folder.name)
        self.assertEqual(library.files_to_analyse({self.song}), [self.song])
        library.store([measured(self.song)])
        library.save()

        again = store.Library(self.store)  # a later run
        self.assertEqual(again.files_to_analyse({self.song}), [])
        with open(self.song, "ab") as file:
            file.write(b"more")
        self.assertEqual(again.files_to_analyse({self.song}), [self.song])
        self.assertEqual(again.files_to_analyse(set()), [])
        self.assertEqual(again.results(), [])  # gone from the folder, gone from the library

    def test_results_of_an_earlier_version_are_analysed_again(self):
        library = store.Library(self.store)
        library.set_folder(self.folder.name)
        library.store([{"file": self.song, "duration_s": 1.0, "peak_dbfs": 0.0}])
        self.assertEqual(library.files_to_analyse({self.song}), [self.song])
        library.store([{"file": self.song, "error": "open wav error"}])
        self.assertEqual(library.files_to_analyse({self.song}), [])

    def test_a_damaged_store_is_set_aside(self):
        with open(self.store, "w", encoding="utf-8") as file:
            file.write("{not json")
        with open(os.devnull, "w") as quiet, contextlib.redirect_stderr(quiet):
            library = store.Library(self.store)
        self.assertEqual(library.results(), [])
        self.assertTrue(os.path.exists(self.store + ".damaged"))

    def test_twenty_thousand_files_are_kept_and_found_again(self):
        folder = os.path.join(self.folder.name, "many")
        os.mkdir(folder)
        files = []
        for number in range(20000):
            path = os.path.join(folder, f"{number:05d}.wav")
            with open(path, "wb"):
                pass
            files.append(path)
        library = store.Library(self.store)
        library.set_folder(folder)
        self.assertEqual(len(library.files_to_analyse(set(files))), 20000)
        library.store(measured(path) for path in files)
        library.save()
        again = store.Library(self.store)
        self.assertEqual(again.files_to_analyse(set(files)), [])
        self.assertEqual(again.count(), 20000)


class TableRowTest(unittest.TestCase):
    def test_cells(self):
        tagged = measured("/m/01 x.mp3", tags={"title": "Night Drive", "artist": "Ana Ray",
                                               "album": "Roads"}, bpm=124.0)
        cases = [
            ("tags and tempo", tagged,
             {"title": "Night Drive", "artist": "Ana Ray", "album": "Roads", "bpm": "124",
              "key_name": "8A  A minor", "duration": "3:20", "peak": "-1.0", "loudness": "-14.0"}),
            ("no tags: the file name", measured("/m/song one.wav"),
             {"title": "song one.wav", "artist": "", "album": "", "bpm": ""}),
            ("fractional tempo, long track", measured("/m/a.wav", duration=3725, bpm=99.5),
             {"bpm": "99.5", "duration": "1:02:05"}),
            ("silence", measured("/m/s.wav", loudness_lufs=-300.0, true_peak_dbtp=None,
                                 camelot="", key="silence"),
             {"loudness": "silent", "peak": "silent", "key_name": "silence"}),
            ("stored before true peak", {"file": "/m/old.wav", "duration_s": 1.0},
             {"peak": "", "title": "old.wav"}),
            ("unreadable", {"file": "/m/x.wav", "error": "open wav error"},
             {"title": "x.wav", "key_name": "unreadable", "duration": ""}),
            ("tags of another type", measured("/m/t.wav", tags={"title": 7, "artist": None}),
             {"title": "7", "artist": ""}),
        ]
        for name, result, expected in cases:
            with self.subTest(name):
                row = tracks.table_row(result)
                self.assertEqual(row["key"], result["file"])
                self.assertEqual(row["title"]["tooltip"], result["file"])  # the full path
                for column, text in expected.items():
                    cell = row[column]
                    self.assertEqual(cell["text"] if isinstance(cell, dict) else cell, text,
                                     column)

    def test_every_column_has_a_cell_and_sorts_by_value(self):
        row = tracks.table_row(measured("/m/a.wav", bpm=120))
        self.assertEqual({column["key"] for column in tracks.COLUMNS} | {"key"}, set(row))
        self.assertEqual(row["duration"]["value"], 200.0)
        # Camelot order on the wheel, not as text: 9A before 10A.
        nine = tracks.table_row(measured("/m/b.wav", camelot="9A"))["key_name"]["value"]
        ten = tracks.table_row(measured("/m/c.wav", camelot="10A"))["key_name"]["value"]
        self.assertLess(nine, ten)

    def test_search_matches_every_word_anywhere(self):
        haystack = tracks.search_text(measured("/music/Roads/01.mp3", tags={
            "title": "Night Drive", "artist": "Ana Ray", "album": "Roads"}))
        for query, found in [("night", True), ("ANA drive", True), ("music/roads", True),
                             ("", True), ("night jazz", False)]:
            with self.subTest(query=query):
                self.assertEqual(tracks.matches_search(haystack, query), found)


class PlaylistTest(unittest.TestCase):
    def test_contents(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "mix.m3u8")
            results = [
                measured(os.path.join(folder, "a", "Straße.mp3"), duration=200.4,
                         tags={"title": "Straße", "artist": "Ünal"}),
                measured(os.path.join(folder, "b.wav"), duration=61.0),
                {"file": "/elsewhere/c.wav", "error": "open wav error"},
                measured(os.path.join(folder, "line\nbreak.wav")),
            ]
            skipped = playlist.write_playlist(results, target)
            with open(target, "rb") as file:
                text = file.read().decode("utf-8")
        self.assertEqual(skipped, [os.path.join(folder, "line\nbreak.wav")])
        self.assertEqual(text.split("\n"), [
            "#EXTM3U",
            "#EXTINF:201,Ünal - Straße", os.path.join("a", "Straße.mp3"),
            "#EXTINF:61,b.wav", "b.wav",
            "#EXTINF:-1,c.wav", "/elsewhere/c.wav",
            "",
        ])

    def test_a_failed_write_keeps_the_old_playlist(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "mix.m3u8")
            with open(target, "w", encoding="utf-8") as file:
                file.write("#EXTM3U\nold.wav\n")
            with self.assertRaises(KeyError):
                playlist.write_playlist([{"no file": True}], target)
            with open(target, encoding="utf-8") as file:
                self.assertEqual(file.read(), "#EXTM3U\nold.wav\n")
            self.assertEqual(os.listdir(folder), ["mix.m3u8"])


class AnalysisBatchTest(unittest.TestCase):
    def run_analysis(self, count, seconds_per_file, cancel_after=None):
        now = [0.0]
        batches, ended = [], []

        def analyse(files):
            for path in files:
                now[0] += seconds_per_file
                yield {"file": path}

        def on_batch(results, done, total):
            batches.append((len(results), done, total))
            if cancel_after is not None and done >= cancel_after:
                analysis.cancel()

        analysis = runner.Analysis([f"{n}.wav" for n in range(count)], analyse, on_batch,
                                   ended.append, batch_seconds=0.25, batch_size=500,
                                   clock=lambda: now[0])
        analysis.run()
        return batches, ended

    def test_fast_files_go_in_large_batches_and_slow_ones_at_once(self):
        batches, ended = self.run_analysis(1200, 0.0)
        self.assertEqual(batches, [(500, 500, 1200), (500, 1000, 1200), (200, 1200, 1200)])
        self.assertEqual(ended, [1200])
        batches, _ = self.run_analysis(3, 1.0)
        self.assertEqual(batches, [(1, 1, 3), (1, 2, 3), (1, 3, 3)])

    def test_cancel_stops_after_the_batch(self):
        batches, ended = self.run_analysis(2000, 0.0, cancel_after=500)
        self.assertEqual(batches, [(500, 500, 2000)])
        self.assertEqual(ended, [500])


class RecordingPage:
    """A page that records what is sent and runs call_soon's functions only
    when asked, as a busy serving thread would."""

    def __init__(self):
        self.sent, self.calls = [], []

    def __getattr__(self, name):  # window, show, update, set_rows, ...
        return lambda *args, **props: self.sent.append((name, args, props))

    def call_soon(self, function, *args):
        self.calls.append((function, args))

    def run_calls(self):
        while self.calls:
            function, args = self.calls.pop(0)
            function(*args)


class BatchesWhileBusyTest(unittest.TestCase):
    def test_batches_waiting_for_the_serving_thread_go_out_as_one(self):
        with tempfile.TemporaryDirectory() as folder:
            page = RecordingPage()
            library_page = LibraryPage(store.Library(os.path.join(folder, "library.json")),
                                       page, analyse=None, audio_files=None)
            for number in range(3):
                library_page.batch_analysed([measured(f"/m/{number}.wav")], number + 1, 3)
            self.assertEqual(len(page.calls), 1)
            page.sent.clear()
            page.run_calls()
        upserts = [args[1] for name, args, _ in page.sent if name == "upsert_rows"]
        self.assertEqual([[row["key"] for row in rows] for rows in upserts],
                         [["/m/0.wav", "/m/1.wav", "/m/2.wav"]])
        self.assertIn(("update", (library_page.status,), {"value": "3 tracks"}), page.sent)


class ViewState:
    """The view's side: the page's controls with every update applied."""

    def __init__(self, view):
        self.view = view
        self.controls = {}
        self.dialogs = []
        self.opened = []  # open requests: files for the desktop's player
        self.rows = {}

    def take(self, message):
        kind = message["type"]
        if kind == "page":
            self._index(message["root"])
        elif kind == "update":
            props = message["props"]
            control = self.controls.setdefault(message["id"], {})
            columns = props.get("columns", control.get("columns", []))
            if "rows" in props:
                self.rows[message["id"]] = {row["key"]: row
                                            for row in self._as_dicts(props["rows"], columns)}
            for row in self._as_dicts(props.get("upsert_rows", []), columns):
                self.rows.setdefault(message["id"], {})[row["key"]] = row
            control.update(props)
        elif kind == "dialog":
            self.dialogs.append(message)
        elif kind == "open":
            self.opened.append(message)

    def _index(self, control):
        if "id" in control:
            self.controls[control["id"]] = dict(control)
            if control.get("type") == "table":
                rows = self._as_dicts(control.get("rows", []), control.get("columns", []))
                self.rows[control["id"]] = {row["key"]: row for row in rows}
        for child in control.get("children", []):
            self._index(child)

    @staticmethod
    def _as_dicts(rows, columns):
        # Rows travel as lists (the key, then the cells in column order).
        keys = [column["key"] for column in columns]
        return [row if isinstance(row, dict) else {"key": row[0], **dict(zip(keys, row[1:]))}
                for row in rows]

    def until(self, condition, timeout=5.0):
        """Takes messages until condition(self) holds."""
        deadline = time.monotonic() + timeout
        while not condition(self):
            if time.monotonic() > deadline:
                raise AssertionError(f"not reached; controls: {self.controls}")
            self.view.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                self.take(self.view.receive())
            except socket.timeout:
                pass
        return self

    def settle(self, quiet=0.2):
        """Takes messages until none comes for `quiet` seconds."""
        self.view.sock.settimeout(quiet)
        try:
            while True:
                self.take(self.view.receive())
        except socket.timeout:
            pass
        return self

    def prop(self, control_id, name):
        return self.controls.get(control_id, {}).get(name)

    def shown(self):
        keys = self.prop("tracks", "shown_keys")
        return set(self.rows.get("tracks", {})) if keys is None else set(keys)


class LibraryPageTest(unittest.TestCase):
    """The page with the analysis replaced by a stand-in that answers from a
    table of results, and can be held part-way."""

    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        self.addCleanup(self.temporary.cleanup)
        self.music = os.path.join(self.temporary.name, "music")
        os.mkdir(self.music)
        self.results = {}
        for name, camelot, tags in [
                ("a.wav", "8A", {"title": "Alpha", "artist": "Ana Ray"}),
                ("b.wav", "9A", {"title": "Beta", "artist": "Bo"}),
                ("c.wav", "3B", {"title": "Gamma", "artist": "Ana Ray"}),
                ("d.mp3", "8B", {})]:
            path = os.path.join(self.music, name)
            with open(path, "wb") as file:
                file.write(name.encode())
            self.results[path] = measured(path, camelot=camelot, tags=tags)
        self.analysed = []
        self.hold = threading.Event()
        self.hold.set()
        self.store = os.path.join(self.temporary.name, "library.json")
        self.find_tool = None

    def analyse(self, files):
        for path in sorted(files):
            self.hold.wait(10)
            self.analysed.append(path)
            yield self.results[path]

    def audio_files(self, folder):
        return sorted(self.results)

    def serve(self):
        library = store.Library(self.store)
        kept = settings.Settings(os.path.join(self.temporary.name, "settings.json"))
        address = os.path.join(self.temporary.name, "ui.sock")
        thread = threading.Thread(
            target=ui.serve, daemon=True,
            args=(lambda page: LibraryPage(library, page, self.analyse, self.audio_files,
                                           find_tool=self.find_tool, settings=kept),
                  address))
        thread.start()
        self.serving = thread
        view = ViewStub(address)
        self.addCleanup(view.close)
        self.assertEqual(view.receive()["type"], "hello")
        state = ViewState(view)
        self.quit = lambda: (view.event("menu-quit", "click"), thread.join(5))
        return state

    def choose_music_folder(self, state):
        state.view.event("choose", "click")
        state.until(lambda s: s.dialogs)
        dialog = state.dialogs.pop()
        self.assertEqual(dialog["kind"], "choose_folder")
        state.view.event(dialog["id"], "answer", self.music)

    def analysed_state(self):
        state = self.serve().settle()
        self.choose_music_folder(state)
        return state.until(lambda s: s.prop("status", "value") == "4 tracks"
                           and s.prop("rescan", "enabled"))

    def test_empty_state_says_what_to_do(self):
        state = self.serve().settle()
        self.assertTrue(state.prop("empty", "visible"))
        self.assertFalse(state.prop("tracks", "visible"))
        self.assertIn("Ctrl+O", state.prop("empty-text", "value"))
        self.assertFalse(state.prop("rescan", "enabled"))
        self.assertEqual(state.prop("status", "value"), "0 tracks")
        state.view.event("empty-choose", "click")
        self.assertEqual(state.until(lambda s: s.dialogs).dialogs[0]["kind"], "choose_folder")
        self.quit()

    def test_analysis_shows_progress_without_moving_the_table(self):
        state = self.serve().settle()
        self.hold.clear()
        self.choose_music_folder(state)
        state.until(lambda s: s.prop("progress", "visible")
                    and "Analysing" in s.prop("empty-text", "value"))
        self.assertFalse(state.prop("rescan", "enabled"))
        self.assertEqual(state.prop("progress-text", "value"), "Analysing 0 of 4 files")
        self.assertEqual(state.prop("status", "value"), "0 tracks")
        # Progress sits in the status row, below the table.
        self.assertEqual(state.prop("progress-row", "visible"), None)
        self.hold.set()
        state.until(lambda s: s.prop("status", "value") == "4 tracks"
                    and not s.prop("progress", "visible") and s.prop("rescan", "enabled"))
        self.assertTrue(state.prop("tracks", "visible"))
        self.assertFalse(state.prop("empty", "visible"))
        rows = state.rows["tracks"]
        self.assertEqual(rows[os.path.join(self.music, "a.wav")]["title"]["text"], "Alpha")
        self.assertEqual(rows[os.path.join(self.music, "d.mp3")]["title"]["text"], "d.mp3")
        self.quit()

    def test_search_and_counts(self):
        state = self.analysed_state()
        path = lambda name: os.path.join(self.music, name)  # noqa: E731
        cases = [("ana", {"a.wav", "c.wav"}, "2 of 4 tracks"),
                 ("ana gamma", {"c.wav"}, "1 of 4 tracks"),
                 ("d.mp3", {"d.mp3"}, "1 of 4 tracks"),
                 ("nothing like it", set(), "0 of 4 tracks"),
                 ("  ", {"a.wav", "b.wav", "c.wav", "d.mp3"}, "4 tracks")]
        for query, names, status in cases:
            with self.subTest(query=query):
                state.view.event("search", "change", query)
                expected = {path(name) for name in names}
                state.until(lambda s: s.prop("status", "value") == status
                            and s.shown() == expected)
        state.view.event("search", "change", "beta")
        state.until(lambda s: s.prop("status", "value") == "1 of 4 tracks")
        state.view.event("search", "key", "Escape")
        state.until(lambda s: s.prop("status", "value") == "4 tracks")
        self.assertEqual(state.prop("search", "value"), "")
        self.quit()

    def test_harmonic_filter_stays_pinned_to_its_track(self):
        state = self.analysed_state()
        a, b, c, d = (os.path.join(self.music, name) for name in ("a.wav", "b.wav", "c.wav",
                                                                  "d.mp3"))
        state.view.event("tracks", "select", [a])
        state.until(lambda s: s.prop("filter", "enabled"))
        state.view.event("filter", "click")
        state.until(lambda s: s.prop("status", "value") == "3 of 4 tracks")
        self.assertEqual(state.shown(), {a, b, d})  # 8A: 8A, 8B, 9A (and 7A)
        self.assertEqual(state.prop("filter", "text"), "Show all tracks")
        # Browsing the filtered list leaves it as it is.
        state.view.event("tracks", "select", [b])
        state.settle()
        self.assertEqual(state.shown(), {a, b, d})
        self.assertIn("Alpha", state.prop("matches", "value"))
        # Searching narrows the filtered list further and the count follows.
        state.view.event("search", "change", "ana")
        state.until(lambda s: s.prop("status", "value") == "1 of 4 tracks")
        self.assertEqual(state.shown(), {a})
        state.view.event("search", "change", "")
        state.view.event("filter", "click")
        state.until(lambda s: s.prop("status", "value") == "4 tracks")
        self.assertEqual(state.shown(), {a, b, c, d})
        self.assertEqual(state.prop("filter", "text"), "Show matching keys")
        self.quit()

    def test_tracks_open_in_the_desktops_player(self):
        state = self.analysed_state()
        a, b = (os.path.join(self.music, name) for name in ("a.wav", "b.wav"))
        self.assertFalse(state.prop("play", "enabled"))
        state.view.event("tracks", "activate", b)  # double click or Enter
        state.until(lambda s: s.opened)
        self.assertEqual(state.opened.pop()["target"], b)
        state.view.event("tracks", "select", [a])
        state.until(lambda s: s.prop("play", "enabled"))
        state.view.event("menu-play", "click", False)
        request = state.until(lambda s: s.opened).opened.pop()
        self.assertEqual(request["target"], a)
        # The view refused it (the file went away meanwhile): the user is told why.
        state.view.event(request["id"], "answer", {"opened": False, "error": "no such file"})
        dialog = state.until(lambda s: s.dialogs).dialogs.pop()
        self.assertEqual((dialog["level"], dialog["text"]), ("error", "no such file"))
        self.quit()

    def test_tags_are_written_after_a_confirmation_and_the_table_shows_it(self):
        tool = write_tool(self.temporary.name)
        os.environ["STAND_IN_ARGS"] = os.path.join(self.temporary.name, "arguments.json")
        self.addCleanup(os.environ.pop, "STAND_IN_ARGS")
        state = self.analysed_state()
        state.view.event("write-tags", "click")
        dialog = state.until(lambda s: s.dialogs).dialogs.pop()
        self.assertIn("program's folder", dialog["text"])  # no tool yet: where to put it
        self.find_tool = lambda: tool
        self.quit()

        state = self.serve()
        state.until(lambda s: s.prop("write-tags", "enabled"))
        a = os.path.join(self.music, "a.wav")
        state.view.event("tracks", "select", [a])
        state.view.event("menu-tags", "click", False)
        dialog = state.until(lambda s: s.dialogs).dialogs.pop()
        self.assertEqual(dialog["kind"], "confirm")
        for part in ("Write tags to the 1 file selected?", "track and album gain",
                     "initial key", "tempo", "by folder",
                     "the 3 files beside them in those folders are measured and tagged too"):
            self.assertIn(part, dialog["text"])
        b = os.path.join(self.music, "b.wav")
        with open(b, "ab") as file:
            file.write(b"changed since its analysis")
        state.view.event(dialog["id"], "answer", True)
        done = state.until(lambda s: any(d.get("title") == "Write tags" for d in s.dialogs))
        report = done.dialogs.pop()
        self.assertEqual(report["level"], "warning")  # the MP3 failed in the stand-in
        self.assertTrue(report["text"].startswith("3 files tagged, 1 failed."), report["text"])
        rows = state.until(lambda s: s.prop("write-tags", "enabled")).rows["tracks"]
        self.assertEqual({os.path.basename(key): row["tags"]["text"] for key, row in rows.items()},
                         {"a.wav": "written", "b.wav": "written", "c.wav": "written",
                          "d.mp3": "failed"})
        self.assertIn("3 files tagged, 1 failed", state.prop("status", "value"))
        # Tagging changed the files, but they are not analysed again for it;
        # the one that had changed before it was tagged is.
        state.view.event("rescan", "click")
        state.until(lambda s: len(self.analysed) == 5 and s.prop("status", "value") == "4 tracks"
                    and s.prop("rescan", "enabled"))
        self.assertEqual(self.analysed[4:], [b])
        state.view.event("rescan", "click")
        state.until(lambda s: s.prop("status", "value") == "4 tracks, all up to date")
        self.assertEqual(len(self.analysed), 5)
        self.quit()

    def test_the_column_layout_is_kept_between_runs(self):
        state = self.serve().settle()
        table = state.controls["tracks"]
        self.assertTrue(table["user_columns"])
        self.assertNotIn("layout", table)
        self.assertFalse(next(c for c in table["columns"] if c["key"] == "title")["hideable"])
        layout = {"order": ["title", "bpm", "artist"], "hidden": ["album", "tags"]}
        state.view.event("tracks", "layout", layout)
        self.quit()
        state = self.serve()
        state.until(lambda s: "tracks" in s.controls)
        self.assertEqual(state.controls["tracks"]["layout"], layout)
        self.quit()

    def test_export_writes_the_shown_tracks_in_the_shown_order(self):
        state = self.analysed_state()
        state.view.event("search", "change", "ana")
        state.view.event("tracks", "sort", {"column": "title", "descending": True})
        state.until(lambda s: s.prop("status", "value") == "2 of 4 tracks")
        state.view.event("export", "click")
        dialog = state.until(lambda s: s.dialogs).dialogs.pop()
        self.assertEqual((dialog["kind"], dialog["name"]), ("save_file", "music.m3u8"))
        target = os.path.join(self.temporary.name, "lists", "mix")
        os.mkdir(os.path.dirname(target))
        state.view.event(dialog["id"], "answer", target)
        state.until(lambda s: "playlist of 2 saved as mix.m3u8" in s.prop("status", "value"))
        with open(target + ".m3u8", encoding="utf-8") as file:
            self.assertEqual(file.read().split("\n"), [
                "#EXTM3U",
                "#EXTINF:200,Ana Ray - Gamma", os.path.join("..", "music", "c.wav"),
                "#EXTINF:200,Ana Ray - Alpha", os.path.join("..", "music", "a.wav"),
                ""])
        self.quit()

    def test_a_failing_analysis_is_reported(self):
        def analyse(files):
            raise OSError("cannot load the analysis library")
            yield  # a generator, as the package's

        self.analyse = analyse
        state = self.serve().settle()
        with open(os.devnull, "w") as quiet, contextlib.redirect_stderr(quiet):
            self.choose_music_folder(state)
            state.until(lambda s: s.dialogs)
        self.assertEqual(state.dialogs[0]["level"], "error")
        self.assertIn("cannot load the analysis library", state.dialogs[0]["text"])
        state.until(lambda s: s.prop("status", "value") == "0 tracks, analysis failed"
                    and s.prop("rescan", "enabled"))
        self.assertIn("F5", state.prop("empty-text", "value"))
        self.quit()

    def test_a_library_that_cannot_be_saved_does_not_stop_quitting(self):
        self.store = os.path.join(self.temporary.name, "gone", "library.json")
        with open(os.devnull, "w") as quiet, contextlib.redirect_stderr(quiet):
            self.analysed_state()
            self.quit()
        self.assertFalse(self.serving.is_alive())

    def test_results_are_reused_on_the_next_run(self):
        self.analysed_state()
        self.quit()
        self.assertEqual(len(self.analysed), 4)
        with open(os.path.join(self.music, "b.wav"), "ab") as file:
            file.write(b"changed")
        state = self.serve()
        # The stored folder is analysed again at once: only the changed file.
        state.until(lambda s: s.prop("progress", "value") == 1.0
                    and not s.prop("progress", "visible") and s.prop("rescan", "enabled"))
        self.assertEqual(self.analysed[4:], [os.path.join(self.music, "b.wav")])
        state.view.event("rescan", "click")
        state.until(lambda s: s.prop("status", "value") == "4 tracks, all up to date")
        self.assertEqual(len(self.analysed), 5)
        self.quit()


if __name__ == "__main__":
    unittest.main()
