"""How the music library's page keeps up while a large folder is analysed.

The page runs as in the App, served over a Unix socket, with the analysis
replaced by a stand-in that returns results for N files (20,000 by default)
at a steady rate, so that the figures measure the program, not the engine.
A reader plays the view: it drains the socket and notes when each message
arrives. While the analysis runs it types into the search box every 50 ms,
alternating a query that matches nothing with an empty one, and measures
the time from sending that event to the arrival of the table's answer (its
"shown_keys" update): the program's share of the time between a key press
and its repaint. It also times each batch of results the page applies on
its serving thread, which is the longest the page can keep a key waiting.

    python3 bench/music-library/bench_music_library.py [--files N] [--rate FILES_PER_SECOND]

Run with python/, python/tests and python/tonalyx/src on PYTHONPATH. Exits
with 1 when the 95th percentile of either figure is over the target.
"""

import argparse
import multiprocessing
import os
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "music-library"))

import orvel_ui as ui  # noqa: E402
from musiclib import page as page_module  # noqa: E402
from musiclib.store import Library  # noqa: E402
from view_stub import ViewStub  # noqa: E402

TARGET_MS = 100.0


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else float("nan")


def describe(name, values):
    return (f"{name}: {len(values)} samples, median {statistics.median(values):.1f} ms, "
            f"95th percentile {percentile(values, 0.95):.1f} ms, max {max(values):.1f} ms")


def play_view(address, music, answers):
    """The view's side: chooses the folder, then types into the search box
    every 50 ms until the analysis has ended, and quits. Puts the times from
    each key to the table's answer, in ms, on `answers`."""
    view = ViewStub(address, timeout=30)
    answered, analysing, ended = threading.Event(), threading.Event(), threading.Event()

    def read():
        try:
            while True:
                message = view.receive()
                props = message.get("props", {})
                if message.get("type") == "update" and message.get("id") == "tracks" \
                        and "shown_keys" in props:
                    answered.set()
                elif message.get("type") == "update" and message.get("id") == "rescan":
                    (ended if props.get("enabled") and analysing.is_set() else analysing).set()
                elif message.get("type") == "dialog" and message.get("kind") == "choose_folder":
                    view.event(message["id"], "answer", music)
        except (EOFError, OSError):
            ended.set()

    threading.Thread(target=read, daemon=True).start()
    view.event("choose", "click")
    analysing.wait(30)
    key_ms, query = [], "no such track"
    while not ended.is_set():
        time.sleep(0.05)
        answered.clear()
        sent = time.perf_counter()
        view.event("search", "change", query)
        key_ms.append((time.perf_counter() - sent) * 1000 if answered.wait(5) else 5000.0)
        query = "" if query else "no such track"
    view.event("menu-quit", "click")
    answers.put(key_ms)
    view.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rate", type=float, default=4000.0,
                        help="files the stand-in analysis finishes per second")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as temporary:
        music = os.path.join(temporary, "music")
        os.mkdir(music)
        files = []
        for number in range(options.files):
            path = os.path.join(music, f"artist {number % 97} - track {number:05d}.wav")
            with open(path, "wb"):
                pass
            files.append(path)

        def analyse(paths):
            started = time.monotonic()
            for index, path in enumerate(paths):
                delay = started + index / options.rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                yield {"file": path, "duration_s": 200.0 + index % 60, "loudness_lufs": -14.0,
                       "true_peak_dbtp": -1.0, "key": "A minor", "camelot": f"{index % 12 + 1}A",
                       "tags": {"title": f"Track {index}", "artist": f"Artist {index % 97}"}}

        batch_ms = []
        apply_batch = page_module.LibraryPage.apply_batch

        def timed_apply_batch(self, prepared, done, total):
            start = time.perf_counter()
            apply_batch(self, prepared, done, total)
            batch_ms.append((time.perf_counter() - start) * 1000)

        page_module.LibraryPage.apply_batch = timed_apply_batch

        # The view is a process of its own, as the App's is: started before
        # the server's threads, so that it forks a process with one thread.
        address = os.path.join(temporary, "ui.sock")
        answers = multiprocessing.get_context("fork").Queue()
        view = multiprocessing.get_context("fork").Process(target=play_view,
                                                           args=(address, music, answers))
        view.start()
        started = time.monotonic()
        library = Library(os.path.join(temporary, "library.json"))
        ui.serve(lambda page: page_module.LibraryPage(library, page, analyse,
                                                      lambda folder: files), address)
        elapsed = time.monotonic() - started
        key_ms = answers.get(timeout=30)
        view.join(10)

    print(f"music library: {options.files} files at {options.rate:.0f} files/s, "
          f"analysed and shown in {elapsed:.1f} s")
    print(describe("batch applied on the serving thread", batch_ms))
    print(describe("search key to the table's answer", key_ms))
    over = [name for name, values in (("batch", batch_ms), ("key", key_ms))
            if percentile(values, 0.95) > TARGET_MS]
    print(f"target: 95th percentile under {TARGET_MS:.0f} ms: "
          + ("over for " + ", ".join(over) if over else "met"))
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
