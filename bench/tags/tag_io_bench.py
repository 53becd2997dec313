#!/usr/bin/env python3
"""`tonalyx tag` on real music, against `loudgain -a -k -s e` measured in the
same run on the same album folders (a reference only: its values are not
compared here).

Takes the Ogg soundtracks of Debian's game-music packages (installed by
scripts/install-deps.sh --bench), makes album folders of them as MP3
(128 kbit/s), FLAC and Ogg Vorbis in a temporary folder, and prints:
  - wall time of a first `tag` of the library / loudgain's (target <= 0.4);
  - bytes written by a second run where nothing changed (target 0);
  - bytes written when the tags change (another reference level:
    --reference-lufs -14, loudgain -d 4), as a share of the library's size
    (target <= 1 %).
Bytes written are write_bytes of /proc/PID/io of each command, read when it
has exited and before it is reaped.

Usage: tag_io_bench.py PATH/TO/tonalyx [--tracks N] [--album-size N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from soundtracks import duration, package_tracks  # noqa: E402

FORMATS = {"mp3": ["-c:a", "libmp3lame", "-b:a", "128k"], "flac": ["-c:a", "flac"],
           "ogg": ["-c:a", "libvorbis", "-q:a", "4"]}


def run(command):
    """Runs a command; its wall seconds and the bytes it wrote to storage."""
    start = time.monotonic()
    with open(os.devnull, "wb") as sink:
        child = subprocess.Popen(command, stdout=sink, stderr=subprocess.DEVNULL)
        os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
        with open(f"/proc/{child.pid}/io") as io:
            written = next(int(line.split()[1]) for line in io if line.startswith("write_bytes"))
        child.wait()
    if child.returncode != 0:
        sys.exit(f"failed ({child.returncode}): {' '.join(command)}")
    return time.monotonic() - start, written


def run_all(commands):
    wall = 0.0
    written = 0
    for command in commands:
        seconds, count = run(command)
        wall += seconds
        written += count
    return wall, written


def albums_of(library):
    return sorted(folder for folder in library.glob("*/*") if folder.is_dir())


def loudgain_commands(library, *extra):
    return [["loudgain", "-q", "-a", "-k", "-s", "e", *extra,
             *sorted(str(p) for p in album.iterdir())] for album in albums_of(library)]


def size_of(library):
    return sum(p.stat().st_size for p in library.rglob("*") if p.is_file())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tonalyx")
    parser.add_argument("--tracks", type=int, default=12)
    parser.add_argument("--album-size", type=int, default=4)
    options = parser.parse_args()
    if shutil.which("loudgain") is None:
        sys.exit("loudgain is not installed (apt-get install loudgain)")

    tracks = []
    for track in package_tracks():
        if len(tracks) == options.tracks:
            break
        if duration(track) >= 30.0:
            tracks.append(track)
    if not tracks:
        sys.exit("no game soundtracks found: run scripts/install-deps.sh --bench")
    with tempfile.TemporaryDirectory(prefix="tag-io-bench-") as scratch:
        source = Path(scratch) / "source"
        for index, track in enumerate(tracks):
            album = source / "{}" / f"album{index // options.album_size:02d}"
            for suffix, codec in FORMATS.items():
                folder = Path(str(album).format(suffix))
                folder.mkdir(parents=True, exist_ok=True)
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", track, "-vn",
                                "-map_metadata", "-1", *codec,
                                str(folder / f"{index:02d}.{suffix}")], check=True)
        ours = Path(scratch) / "tonalyx"
        theirs = Path(scratch) / "loudgain"
        shutil.copytree(source, ours)
        shutil.copytree(source, theirs)
        library = size_of(source)
        os.sync()

        rows = []
        steps = [("first run", [], []), ("nothing changed", [], []),
                 ("tags changed", ["--reference-lufs", "-14"], ["-d", "4"])]
        for step, our_options, their_options in steps:
            our_wall, our_bytes = run([options.tonalyx, "tag", *our_options, str(ours)])
            their_wall, their_bytes = run_all(loudgain_commands(theirs, *their_options))
            rows.append((step, our_wall, our_bytes, their_wall, their_bytes))
            os.sync()

    files = len(tracks) * len(FORMATS)
    print(f"{files} files ({len(tracks)} tracks as {', '.join(FORMATS)}) in albums of "
          f"{options.album_size}, {library / 1e6:.1f} MB")
    print(f"{'':18}{'tonalyx s':>10}{'bytes':>12}{'% of lib':>9}"
          f"{'loudgain s':>12}{'bytes':>12}{'% of lib':>9}")
    for step, our_wall, our_bytes, their_wall, their_bytes in rows:
        print(f"{step:18}{our_wall:10.1f}{our_bytes:12d}{100 * our_bytes / library:9.2f}"
              f"{their_wall:12.1f}{their_bytes:12d}{100 * their_bytes / library:9.2f}")
    first, unchanged, changed = rows
    print(f"first tag wall time / loudgain's: {first[1] / first[3]:.2f} (target <= 0.4)")
    print(f"bytes written with nothing changed: {unchanged[2]} (target 0)")
    print(f"bytes written when tags change: {100 * changed[2] / library:.2f} % of the library "
          f"(target <= 1 %)")


if __name__ == "__main__":
    main()
