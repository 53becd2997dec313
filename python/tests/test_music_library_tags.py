"""The music-library example's tag writing: finding the tonalyx tool, and
one run of it read back, with a stand-in tool and, where the build gives
one (TONALYX_TOOL), the real one."""

import os
import stat
import struct
import sys
import tempfile
import threading
import unittest
import wave

_EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "music-library")
sys.path.insert(0, _EXAMPLE)

from musiclib import tagger  # noqa: E402

# Answers as the tool does: a JSON line per file named on standard input
# (NUL-separated), notes and a summary on standard error; ".wav" files are
# tagged (a few bytes added), others fail. A path with "stop" in it waits for
# SIGINT, which ends the run with status 130; one with "crash" ends the tool
# there with status 70; one with "unreadable" fails the list before any file.
STAND_IN_TOOL = r'''
import json, os, signal, sys, time
with open(os.environ["STAND_IN_ARGS"], "w") as out:
    json.dump(sys.argv[1:], out)
signal.signal(signal.SIGINT, lambda *_: (print("tonalyx: interrupted", file=sys.stderr),
                                          sys.exit(130)))
paths = [p for p in sys.stdin.buffer.read().decode().split("\0") if p]
print("tonalyx: album x: also tagging its 1 other file", file=sys.stderr)
if any("unreadable" in path for path in paths):
    print("tonalyx: cannot read the list of files: Input/output error", file=sys.stderr)
    sys.exit(1)
for path in paths:
    if "stop" in path:
        time.sleep(30)
    if "crash" in path:
        os._exit(70)
    ok = path.endswith(".wav")
    if ok and os.path.exists(path):
        with open(path, "ab") as track:
            track.write(b"TAGS")  # as a write changes the file's size and time
    line = {"file": path, "status": "tagged" if ok else "failed"}
    line.update({"tags": {"INITIALKEY": "Am"}} if ok else {"error": "not audio"})
    print(json.dumps(line), flush=True)
print("not json")
print(f"tonalyx: {len(paths)} tagged in 0.0 s", file=sys.stderr)
'''


def write_tool(folder, name="tonalyx", source=STAND_IN_TOOL):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(f"#!{sys.executable}\n{source}")
    os.chmod(path, stat.S_IRWXU)
    return path


def write_tone(path, seconds=2.0, rate=44100):
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        # A 440 Hz square wave at a quarter of full scale.
        period = rate // 440
        file.writeframes(b"".join(struct.pack("<h", 8000 if n % period < period // 2 else -8000)
                                  for n in range(int(seconds * rate))))


class FindToolTest(unittest.TestCase):
    def test_the_variable_then_the_program_folder_then_the_path(self):
        with tempfile.TemporaryDirectory() as root:
            program, packed, on_path, empty = (os.path.join(root, name)
                                               for name in ("p", "packed", "bin", "e"))
            # Packed by the App's build: the Python package's folder is the
            # program folder's "tonalyx", the tool is in bin/.
            for folder in (program, on_path, empty, os.path.join(packed, "tonalyx"),
                           os.path.join(packed, "bin")):
                os.makedirs(folder)
            beside, listed = write_tool(program), write_tool(on_path)
            in_bin = write_tool(os.path.join(packed, "bin"))
            named = write_tool(root, "my-tonalyx")
            not_executable = os.path.join(root, "plain")
            open(not_executable, "w").close()
            cases = [
                ("named", program, {"TONALYX_TOOL": named, "PATH": on_path}, named),
                ("named but missing", program, {"TONALYX_TOOL": root + "/gone"}, None),
                ("named but not executable", empty, {"TONALYX_TOOL": not_executable}, None),
                ("beside the program", program, {"PATH": on_path}, beside),
                ("in the program's bin", packed, {"PATH": on_path}, in_bin),
                ("on the path", empty, {"PATH": on_path}, listed),
                ("nowhere", empty, {"PATH": empty}, None),
            ]
            for name, folder, environ, expected in cases:
                with self.subTest(name):
                    saved = os.environ.get("PATH")
                    os.environ["PATH"] = environ.get("PATH", empty)
                    try:
                        self.assertEqual(tagger.find_tool(folder, environ), expected)
                    finally:
                        os.environ["PATH"] = saved

    def test_companions_are_the_other_files_of_the_chosen_folders(self):
        library = ["/m/a/1.mp3", "/m/a/2.mp3", "/m/b/1.mp3", "/m/a/sub/1.mp3"]
        self.assertEqual(tagger.album_companions(["/m/a/1.mp3"], library), ["/m/a/2.mp3"])
        self.assertEqual(tagger.album_companions(library, library), [])


class TagRunTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.tool = write_tool(self.folder.name)
        self.arguments = os.path.join(self.folder.name, "arguments.json")
        os.environ["STAND_IN_ARGS"] = self.arguments
        self.addCleanup(os.environ.pop, "STAND_IN_ARGS")

    def test_the_files_go_in_as_a_list_and_each_line_comes_back(self):
        records = []
        files = ["/music/a.wav", "/music/with space\nand line.wav", "/music/b.txt"]
        run = tagger.TagRun(self.tool, files, records.append).run()
        with open(self.arguments, encoding="utf-8") as file:
            self.assertEqual(file.read(), '["tag", "--json", "--album-by", "folder", '
                                          '"--files-from", "-", "-0"]')
        self.assertEqual([record["file"] for record in records], files)
        self.assertEqual(run.counts, {"tagged": 2, "failed": 1})
        self.assertEqual((run.summary, run.notes), ("3 tagged in 0.0 s",
                                                   ["album x: also tagging its 1 other file"]))
        text, level = tagger.outcome(run)
        self.assertTrue(text.startswith("2 files tagged, 1 failed."), text)
        self.assertEqual(level, "warning")

    def test_cancel_interrupts_the_tool_as_ctrl_c_does(self):
        records = []
        run = tagger.TagRun(self.tool, ["/m/a.wav", "/m/stop.wav", "/m/c.wav"], records.append)
        thread = threading.Thread(target=run.run)
        thread.start()
        while not records and thread.is_alive():
            thread.join(0.02)
        run.cancel()
        thread.join(10)
        self.assertFalse(thread.is_alive())
        self.assertEqual((run.exit_code, run.counts, run.error), (130, {"tagged": 1}, None))
        self.assertIn("cancelled", tagger.outcome(run)[0])
        # Cancelled before the tool started: nothing was written, and it says so.
        early = tagger.TagRun(self.tool, ["/m/a.wav"], records.append)
        early.cancel()
        self.assertEqual(tagger.outcome(early.run()), ("0 files tagged; cancelled.", "info"))

    def test_a_run_that_ends_early_is_not_reported_as_done(self):
        cases = [
            ("crash after a file", ["/m/a.wav", "/m/crash.wav", "/m/c.wav"], {"tagged": 1},
             "1 file tagged; then tonalyx ended with status 70"),
            ("list not read", ["/m/unreadable.wav"], {},
             "Tags were not written: tonalyx ended with status 1: cannot read the list"),
        ]
        for name, files, counts, said in cases:
            with self.subTest(name):
                run = tagger.TagRun(self.tool, files, lambda record: None).run()
                self.assertEqual(run.counts, counts)
                text, level = tagger.outcome(run)
                self.assertTrue(text.startswith(said), text)
                self.assertEqual(level, "error")

    def test_a_failing_listener_stops_the_tool(self):
        def fail(record):
            raise KeyError(record["file"])

        run = tagger.TagRun(self.tool, ["/m/a.wav", "/m/stop.wav"], fail)
        with self.assertRaises(KeyError):
            run.run()
        self.assertIsNotNone(run._process.poll())  # stopped, not left sleeping
        self.assertTrue(tagger.outcome(run)[0].startswith("1 file tagged; then the run stopped"))

    def test_a_tool_that_cannot_start_is_an_error(self):
        run = tagger.TagRun(os.path.join(self.folder.name, "gone"), ["/m/a.wav"],
                            lambda record: None).run()
        self.assertIn("could not be started", run.error)
        self.assertEqual(tagger.outcome(run)[1], "error")


@unittest.skipUnless(os.environ.get("TONALYX_TOOL"), "the build gives no tonalyx tool")
class RealToolTest(unittest.TestCase):
    def test_an_album_is_tagged_whole_and_a_second_run_changes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            album = os.path.join(folder, "album one")
            os.mkdir(album)
            tracks = [os.path.join(album, name) for name in ("01.wav", "02.wav")]
            for track in tracks:
                write_tone(track)
            before = [os.path.getsize(track) for track in tracks]
            records = []
            run = tagger.TagRun(os.environ["TONALYX_TOOL"], tracks[:1], records.append).run()
            self.assertEqual(run.error, None)
            self.assertEqual(sorted((record["file"], record["status"]) for record in records),
                             [(track, "tagged") for track in tracks])
            self.assertTrue(all(os.path.getsize(track) > size
                                for track, size in zip(tracks, before)))
            self.assertIn("2 tagged", run.summary)
            again = tagger.TagRun(os.environ["TONALYX_TOOL"], tracks, lambda record: None).run()
            self.assertEqual(again.counts, {"unchanged": 2})


if __name__ == "__main__":
    unittest.main()
