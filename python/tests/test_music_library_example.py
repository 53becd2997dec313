"""The music-library example's own logic: mixing keys and what needs analysing."""

import importlib.util
import os
import tempfile
import unittest

_EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "music-library",
                        "main.py")
_spec = importlib.util.spec_from_file_location("music_library_example", _EXAMPLE)
music = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(music)


class CompatibleKeysTest(unittest.TestCase):
    def test_neighbours_on_the_wheel(self):
        cases = [("8A", ["8A", "8B", "7A", "9A"]), ("12B", ["12B", "12A", "11B", "1B"]),
                 ("1A", ["1A", "1B", "12A", "2A"]), ("", []), (None, []), ("X", [])]
        for code, expected in cases:
            with self.subTest(code=code):
                self.assertEqual(music.compatible_keys(code), expected)


class LibraryTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.store = os.path.join(self.folder.name, "library.json")
        self.song = os.path.join(self.folder.name, "song.wav")
        with open(self.song, "wb") as file:
            file.write(b"RIFF")

    def test_only_new_and_changed_files_are_analysed_again(self):
        library = music.Library(self.store)
        library.set_folder(self.folder.name)
        self.assertEqual(library.files_to_analyse({self.song}), [self.song])
        library.store({"file": self.song, "camelot": "8A", "key": "A minor"})
        library.save()

        again = music.Library(self.store)  # a later run
        self.assertEqual(again.files_to_analyse({self.song}), [])
        with open(self.song, "ab") as file:
            file.write(b"more")
        self.assertEqual(again.files_to_analyse({self.song}), [self.song])
        self.assertEqual(again.files_to_analyse(set()), [])
        self.assertEqual(again.results(), [])  # gone from the folder, gone from the library

    def test_a_damaged_store_is_set_aside(self):
        with open(self.store, "w", encoding="utf-8") as file:
            file.write("{not json")
        with open(os.devnull, "w") as quiet:
            import contextlib
            with contextlib.redirect_stderr(quiet):
                library = music.Library(self.store)
        self.assertEqual(library.results(), [])
        self.assertTrue(os.path.exists(self.store + ".damaged"))

    def test_rows_show_errors_and_sort_by_values(self):
        error = music.table_row({"file": "/m/x.wav", "error": "open wav error"}, "/m")
        self.assertEqual(error["file"], "x.wav")
        self.assertEqual(error["key_name"], {"text": "open wav error", "color": "error"})
        row = music.table_row({"file": "/m/y.mp3", "duration_s": 205.2, "loudness_lufs": -14.04,
                               "peak_dbfs": -0.5, "key": "C major", "camelot": "8B"}, "/m")
        self.assertEqual(row["duration"], {"text": "3:25", "value": 205.2})
        self.assertEqual(row["loudness"]["text"], "-14.0")
        self.assertEqual((row["key_name"], row["camelot"]), ("C major", "8B"))


if __name__ == "__main__":
    unittest.main()
