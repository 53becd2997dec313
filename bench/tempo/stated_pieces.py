"""Real music whose tempo its file states: the tracker modules and MIDI files
of Debian's game packages (installed by scripts/install-deps.sh --bench),
labelled by stated_tempo and rendered to WAV — modules by FFmpeg's libopenmpt
input, MIDI files by fluidsynth with the General MIDI soundfont."""

import os
import struct
import subprocess

from stated_tempo import stated_tempo

PACKAGES = ["tecnoballz-data", "circuslinux-data", "bomberclone-data", "heroes-sound-tracks",
            "pingus-data", "openttd-openmsx", "planetblupi-music-midi"]
EXTENSIONS = (".mod", ".s3m", ".xm", ".it", ".mid")
# The share of the rendered time that must be at the main tempo (within 2 %),
# and the shortest piece kept.
MAIN_SHARE = 0.8
SHORTEST_SECONDS = 20.0


def package_files(packages=PACKAGES):
    """The packages' music files, and the packages that are not installed."""
    files, missing = [], []
    for package in packages:
        listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
        if listing.returncode != 0:
            missing.append(package)
        files += sorted(line for line in listing.stdout.splitlines()
                        if line.lower().endswith(EXTENSIONS))
    return files, missing


def fold(bpm, low, high):
    """The stated tempo moved by octaves into [low, high]: which row or note
    is the beat is the one thing a file does not state."""
    while bpm > high:
        bpm /= 2
    while bpm < low:
        bpm *= 2
    return bpm


def labelled_pieces(seconds, low=60.0, high=200.0):
    """(file, label, stated BPM, seconds played) of every piece whose first
    `seconds` keep one tempo; and (file, reason) of those left out."""
    files, missing = package_files()
    kept = []
    left_out = [(package, "not installed (scripts/install-deps.sh --bench installs it)")
                for package in missing]
    for path in files:
        try:
            stated = stated_tempo(path, seconds)
        except (ValueError, IndexError, KeyError, struct.error) as error:
            left_out.append((path, f"unreadable ({error})"))
            continue
        bpm, share = stated.main()
        if stated.total() < SHORTEST_SECONDS:
            left_out.append((path, f"{stated.total():.0f} s long"))
        elif bpm is None:
            left_out.append((path, "no steady tempo"))
        elif share < MAIN_SHARE or not 30 <= bpm <= 400:
            left_out.append((path, f"main tempo {bpm:.1f} for {share:.0%} of the time"))
        else:
            kept.append((path, round(fold(bpm, low, high), 2), bpm, stated.total()))
    return kept, left_out


def module_lengths_agree(pieces, seconds):
    """(agreeing, compared): of the modules that end within `seconds`, how
    many last as long as read here as FFmpeg's libopenmpt input makes them
    (within 1 %) — a check of the timing the labels come from."""
    compared = agreeing = 0
    for path, _, _, played in pieces:
        if path.lower().endswith(".mid") or played >= seconds - 1:
            continue
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                "-of", "csv=p=0", path], capture_output=True, text=True)
        try:
            rendered = float(probe.stdout.strip())
        except ValueError:
            continue
        compared += 1
        agreeing += abs(rendered - played) <= 0.01 * rendered
    return agreeing, compared


def render(path, folder, seconds, rate, soundfont):
    """The first `seconds` of a piece as a stereo WAV in `folder` (kept when
    already there)."""
    package_folder = os.path.basename(os.path.dirname(path))
    wav = os.path.join(folder, f"stated-{package_folder}-{os.path.basename(path)}.wav")
    if os.path.exists(wav):
        return wav
    source = path
    if path.lower().endswith(".mid"):
        source = wav + ".full.wav"
        subprocess.run(["fluidsynth", "-ni", "-g", "0.7", "-r", str(rate), "-F", source,
                        soundfont, path], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-t", str(seconds),
                    "-ar", str(rate), "-ac", "2", "-c:a", "pcm_s16le", wav], check=True)
    if source != path:
        os.remove(source)
    return wav
