"""How soon App repaints after a key press while the music library analyses
a large folder, under Xvfb.

The built App runs with its packed music library on a display of its own,
with a folder of generated short WAV files (20,000 by default) stored as the
library's folder, so that the analysis starts with the program. While it
runs, the bench presses keys into the search box through the XTEST
extension (";" and BackSpace in turn: the search then matches nothing, then
everything) and reads two small regions of the window back from the X
server in a tight loop:

- the search box: the time until the key's own repaint there (the text
  field's echo, drawn by the view);
- the table's first row: the time until the table shows the answer to the
  search (empty after ";", rows again after BackSpace), which goes through
  the program and back.

When an analysis ends before enough samples are taken, the files are
touched and analysed again (F5). Samples taken after the status row has
gone back to its idle look are left out. Prints the median and 95th
percentile of each and exits with 1 when a 95th percentile is over 100 ms.

    python3 bench/music-library/repaint_latency.py --build build [--files 20000] [--samples 120]
"""

import argparse
import ctypes
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from app_bench import Display, stop  # noqa: E402

TARGET_MS = 100.0
WINDOW_SIZE = (1280, 800)
TITLE = "Music library"


class XClient:
    """The few Xlib and XTEST calls the bench needs, through ctypes."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                    ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                    ("create_image", ctypes.c_void_p),
                    ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]

    def __init__(self, display_name):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(self.Image)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display_name}")

    def region(self, window, box):
        """The pixels of a rectangle (x, y, width, height) of a window."""
        x, y, width, height = box
        image = self.x.XGetImage(self.display, window, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            raise RuntimeError("the window's pixels could not be read")
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        return data

    def key(self, name, modifier=None):
        codes = [self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(each.encode()))
                 for each in ([modifier] if modifier else []) + [name]]
        for code in codes:
            self.xtest.XTestFakeKeyEvent(self.display, code, True, 0)
        for code in reversed(codes):
            self.xtest.XTestFakeKeyEvent(self.display, code, False, 0)
        self.x.XFlush(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)


def uniform(pixels):
    return pixels.count(pixels[:4]) * 4 == len(pixels)


def write_folder(folder, count):
    """`count` distinct quarter-second 8 kHz mono WAV files (a tone each)."""
    rate, frames = 8000, 2000
    header = (b"RIFF" + struct.pack("<I", 36 + frames * 2) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" +
              struct.pack("<I", frames * 2))
    os.makedirs(folder)
    for number in range(count):
        step = 2 + number % 7
        samples = struct.pack(f"<{frames}h", *((4000 if (i // step) % 2 else -4000)
                                                for i in range(frames)))
        with open(os.path.join(folder, f"{number:05d}.wav"), "wb") as file:
            file.write(header + samples)


def package_name(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("LAUNCHER_PACKAGE_NAME:"):
                return line.split("=", 1)[1].strip()
    return "ruvio_manager"


def xdotool(environment, *arguments):
    return subprocess.run(["xdotool", *arguments], env=environment, capture_output=True,
                          text=True, check=False).stdout.strip()


class StoreWatch:
    """How many tracks the program's store holds, read again only when the
    file has been replaced (the program saves it every 10 s while it
    analyses, and once at the end)."""

    def __init__(self, path):
        self.path, self.stamp, self.count = path, None, 0

    def tracks(self):
        try:
            stamp = os.stat(self.path).st_mtime_ns
            if stamp != self.stamp:
                with open(self.path, encoding="utf-8") as file:
                    self.count = len(json.load(file).get("tracks", {}))
                self.stamp = stamp
        except (OSError, ValueError):
            pass
        return self.count


def changed_box(before, after, width):
    """The bounding box of the pixels that differ between two images of the
    same band, each `width` pixels wide, 4 bytes a pixel."""
    xs, ys = [], []
    for offset in range(0, len(before), 4):
        if before[offset:offset + 4] != after[offset:offset + 4]:
            pixel = offset // 4
            xs.append(pixel % width)
            ys.append(pixel // width)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


class Bench:
    def __init__(self, client, window):
        self.client, self.window = client, window
        width, height = WINDOW_SIZE
        self.first_row = (16, 93, 300, 16)
        self.status_row = (width // 2, height - 44, width // 2 - 14, 36)
        self.search = None

    def calibrate(self):
        """Finds the search box's text: the pixels the first key changes in
        the top row of controls, right of where the text cursor blinks."""
        band = (0, 24, WINDOW_SIZE[0], 36)
        self.client.key("f", "Control_L")
        time.sleep(0.5)
        before = self.client.region(self.window, band)
        self.client.key("semicolon")
        time.sleep(0.5)
        after = self.client.region(self.window, band)
        self.client.key("BackSpace")
        time.sleep(0.5)
        box = changed_box(before, after, band[2])
        if box is None or box[2] - box[0] < 40:
            raise RuntimeError("the search box's text did not change at the first key")
        left, top, right, bottom = box
        self.search = (left + 16, band[1] + top, right - left - 16, bottom - top + 1)

    def sample(self, name):
        """One key: (echo ms, table ms, status row pixels), or None for a
        time-out."""
        before = self.client.region(self.window, self.search)
        want_empty = name == "semicolon"
        started = time.perf_counter()
        self.client.key(name)
        echo = table = None
        while (echo is None or table is None) and time.perf_counter() - started < 2.0:
            now = time.perf_counter()
            if echo is None and self.client.region(self.window, self.search) != before:
                echo = (now - started) * 1000
            if table is None and uniform(self.client.region(self.window, self.first_row)) \
                    == want_empty:
                table = (now - started) * 1000
        return echo, table, self.client.region(self.window, self.status_row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the CMake build folder with App")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--samples", type=int, default=120)
    parser.add_argument("--rounds", type=int, default=12, help="analyses at most")
    arguments = parser.parse_args()

    app = os.path.join(os.path.abspath(arguments.build), "launcher", "App")
    display = Display()
    scratch = tempfile.TemporaryDirectory(prefix="repaint-")
    process = client = None
    try:
        home = os.path.join(scratch.name, "home")
        music = os.path.join(scratch.name, "music")
        write_folder(music, arguments.files)
        storage = os.path.join(home, "Documents", "orvel", package_name(arguments.build))
        os.makedirs(storage)
        library = os.path.join(storage, "library.json")
        with open(library, "w", encoding="utf-8") as file:
            json.dump({"folder": music, "tracks": {}}, file)
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("XDG_", "ORVEL_"))}
        environment.update(HOME=home, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        process = subprocess.Popen([app], env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        window = ""
        deadline = time.monotonic() + 60
        while not window and time.monotonic() < deadline and process.poll() is None:
            window = xdotool(environment, "search", "--onlyvisible", "--name",
                             f"^{TITLE}$").split("\n")[0]
            time.sleep(0.05)
        if not window:
            raise RuntimeError("App showed no music library window")
        xdotool(environment, "windowmove", "--sync", window, "0", "0")
        xdotool(environment, "windowsize", "--sync", window, *map(str, WINDOW_SIZE))
        xdotool(environment, "windowfocus", "--sync", window)
        client = XClient(display.name)
        bench = Bench(client, int(window))
        bench.calibrate()

        samples = []  # (echo, table, status row)
        store = StoreWatch(library)
        idle = None  # the status row's look once the first analysis has ended
        rounds = 1
        while True:
            def analysing():
                if idle is None:
                    return store.tracks() < arguments.files
                return client.region(bench.window, bench.status_row) != idle

            keys = ["semicolon", "BackSpace"]
            while analysing() and len(samples) < 4 * arguments.samples:
                for name in keys:
                    samples.append(bench.sample(name))
                    time.sleep(0.05 + random.random() * 0.05)
            time.sleep(0.5)
            if idle is None:
                idle = client.region(bench.window, bench.status_row)
            during = [sample for sample in samples if sample[2] != idle]
            if len(during) >= arguments.samples or rounds >= arguments.rounds:
                break
            # Again, every file changed: F5 analyses the whole folder anew.
            rounds += 1
            for name in os.listdir(music):
                os.utime(os.path.join(music, name))
            client.key("F5")
            deadline = time.monotonic() + 10
            while not analysing() and time.monotonic() < deadline:
                time.sleep(0.02)
        # The reference, in the same run: the same keys with nothing analysed.
        at_rest = []
        for _ in range(max(10, arguments.samples // 4)):
            for name in ("semicolon", "BackSpace"):
                at_rest.append(bench.sample(name))
                time.sleep(0.05 + random.random() * 0.05)
    finally:
        if client is not None:
            client.close()
        if process is not None:
            stop(process)
        display.close()
        shutil.rmtree(scratch.name, ignore_errors=True)

    def percentile(values, share):
        ordered = sorted(values)
        return ordered[min(len(ordered) - 1, int(share * len(ordered)))]

    def figures(chosen, index):
        # A key with no repaint within 2 s counts as 2 s.
        values = [sample[index] if sample[index] is not None else 2000.0 for sample in chosen]
        return statistics.median(values), percentile(values, 0.95), max(values)

    timed_out = sum(None in sample[:2] for sample in during)
    print(f"{arguments.files:,} files, {rounds} analyses, {len(during)} key presses while "
          f"analysing ({len(samples) - len(during)} after an analysis, left out; {timed_out} "
          f"without a repaint in 2 s), {len(at_rest)} at rest as the reference")
    print(f"{'':<54}{'analysing':>10}{'at rest':>10}{'ratio':>8}   target")
    failed = False
    for index, name in ((0, "key to its repaint in the search box"),
                        (1, "key to the table's answer")):
        busy, rest = figures(during, index), figures(at_rest, index)
        for label, position in (("median", 0), ("95th percentile", 1), ("max", 2)):
            ratio = busy[position] / rest[position] if rest[position] else float("nan")
            target = f"<= {TARGET_MS:.0f} ms" if position == 1 else ""
            print(f"{name + ', ' + label:<54}{busy[position]:8.1f}ms{rest[position]:8.1f}ms"
                  f"{ratio:7.2f}x   {target}")
        failed |= busy[1] > TARGET_MS
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
