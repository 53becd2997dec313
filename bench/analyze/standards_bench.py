#!/usr/bin/env python3
"""tonalyx analyze against the loudness standards' reference meters, in one run.

Builds a corpus in a temporary folder: real music from Debian's game-music
packages (installed by scripts/install-deps.sh --bench) as MP3, FLAC, Ogg
Vorbis, Opus and WAV, and generated files: 1 kHz tones of 0.5 s and 1 s at
-23 LUFS, and a 5.1 WAV (WAVE_FORMAT_EXTENSIBLE) with a different level in
every channel. Then prints, for every file, what `tonalyx analyze --json`
reports beside `ffmpeg -af ebur128=peak=true` (read to 3 decimals through its
metadata) and libebur128's integrated loudness of ffmpeg's decode, and the
largest differences against the targets:
  - integrated loudness within 0.02 LU of ffmpeg and of libebur128;
  - true peak within 0.1 dB of ffmpeg;
  - loudness range within 0.2 LU of ffmpeg.
The exports' intgLoudness is listed too, for comparison: it keeps its own
arithmetic (quantised gating that counts the first part-empty blocks,
channel weights by index, 16-bit MP3 samples).

Usage: standards_bench.py PATH/TO/tonalyx PATH/TO/libtonalyx.so [--per-format N]
"""
import argparse
import ctypes
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from soundtracks import duration, ffmpeg, package_tracks  # noqa: E402

PACKAGES = ["singularity-music", "planetblupi-music-ogg", "hyperrogue-music", "drascula-music",
            "fb-music-high", "asc-music"]
FORMATS = {
    "mp3": ["-c:a", "libmp3lame", "-b:a", "192k"],
    "flac": ["-c:a", "flac"],
    "ogg": ["-c:a", "libvorbis", "-q:a", "5"],
    "opus": ["-c:a", "libopus", "-b:a", "128k"],
    "wav": ["-c:a", "pcm_s16le"],
}
TARGETS = {"integrated": 0.02, "true peak": 0.1, "range": 0.2}


def write_wav(path, frames, rate, channel_mask=None):
    """32-bit float WAV; WAVE_FORMAT_EXTENSIBLE with the mask when given."""
    frames = np.asarray(frames, dtype="<f4")
    channels = frames.shape[1]
    block = 4 * channels
    fmt = struct.pack("<HHIIHH", 0xFFFE if channel_mask else 3, channels, rate, rate * block,
                      block, 32)
    if channel_mask:
        # IEEE float sub-format GUID.
        fmt += struct.pack("<HHI", 22, 32, channel_mask) + bytes.fromhex(
            "0300000000001000800000aa00389b71")
    data = frames.tobytes()
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
        struct.pack("<I", len(data)) + data
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def generated_files(folder):
    rate = 48000
    files = []
    # A stereo 1 kHz tone of amplitude 10^(-23/20) in each channel reads -23 LUFS.
    for seconds in (0.5, 1.0):
        t = np.arange(int(rate * seconds)) / rate
        tone = 10 ** (-23 / 20) * np.sin(2 * np.pi * 1000 * t)
        path = os.path.join(folder, f"tone-{seconds:g}s.wav")
        write_wav(path, np.stack([tone, tone], axis=1), rate)
        files.append(path)
    # 5.1 in the WAVE order L R C LFE Ls Rs: noise at its own level in each.
    generator = np.random.default_rng(7)
    levels_db = [-20, -22, -24, -10, -26, -28]
    noise = generator.standard_normal((rate * 20, 6)) * 0.1
    path = os.path.join(folder, "surround-5.1.wav")
    write_wav(path, noise * 10 ** (np.array(levels_db) / 20), rate, channel_mask=0x3F)
    files.append(path)
    return files


def ffmpeg_measures(path):
    """Integrated loudness, loudness range and true peak (dBTP) from ffmpeg's ebur128."""
    run = subprocess.run(
        ["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", path, "-af",
         "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-", "-f", "null", "-"],
        capture_output=True, text=True, check=True)
    last = {}
    for line in run.stdout.splitlines():
        if line.startswith("lavfi.r128."):
            name, _, value = line[len("lavfi.r128."):].partition("=")
            last[name] = float(value)
    peak = last.get("true_peak", 0.0)
    return last.get("I"), last.get("LRA"), 20 * math.log10(peak) if peak > 0 else None


class Ebur128:
    """libebur128's integrated loudness of ffmpeg's float decode at the file's own rate."""

    def __init__(self):
        self.lib = ctypes.CDLL("libebur128.so.1")
        self.lib.ebur128_init.restype = ctypes.c_void_p
        self.lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                      ctypes.c_size_t]
        self.lib.ebur128_set_channel.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int]
        self.lib.ebur128_loudness_global.argtypes = [ctypes.c_void_p,
                                                     ctypes.POINTER(ctypes.c_double)]
        self.lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]

    def integrated(self, path, channels, rate, roles=None):
        decoded = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le",
                                  "-c:a", "pcm_f32le", "-"], capture_output=True, check=True)
        samples = np.frombuffer(decoded.stdout, dtype="<f4")
        state = ctypes.c_void_p(self.lib.ebur128_init(channels, rate, 1 | 4))  # M and I
        # EBUR128_LEFT 1, RIGHT 2, CENTER 3, LEFT_SURROUND 4, RIGHT_SURROUND 5; UNUSED 0.
        for index, role in enumerate(roles or []):
            self.lib.ebur128_set_channel(state, index, role)
        self.lib.ebur128_add_frames_float(state, samples.ctypes.data, len(samples) // channels)
        value = ctypes.c_double()
        self.lib.ebur128_loudness_global(state, ctypes.byref(value))
        self.lib.ebur128_destroy(ctypes.byref(state))
        return value.value if math.isfinite(value.value) else None


def difference(a, b):
    return None if a is None or b is None else a - b


def text(value, decimals=2):
    return "-" if value is None else f"{value:.{decimals}f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tonalyx")
    parser.add_argument("library", help="libtonalyx.so, for the exports' intgLoudness")
    parser.add_argument("--per-format", type=int, default=6)
    options = parser.parse_args()

    exports = ctypes.CDLL(os.path.abspath(options.library))
    exports.intgLoudness.restype = ctypes.c_float
    exports.intgLoudness.argtypes = [ctypes.c_char_p]
    reference = Ebur128()

    sources = [t for t in package_tracks(PACKAGES, (".ogg", ".mp3", ".flac")) if duration(t) >= 20.0]
    wanted = options.per_format * len(FORMATS)
    if len(sources) < wanted:
        sys.exit(f"only {len(sources)} usable tracks; run scripts/install-deps.sh --bench")

    with tempfile.TemporaryDirectory(prefix="tonalyx-standards-") as folder:
        files = []
        for number, source in enumerate(sources[:wanted]):
            extension = list(FORMATS)[number % len(FORMATS)]
            path = os.path.join(folder, f"{number:02}-{os.path.basename(source)}.{extension}")
            ffmpeg("-i", source, "-vn", "-map_metadata", "-1", *FORMATS[extension], path)
            files.append(path)
        files += generated_files(folder)

        run = subprocess.run([options.tonalyx, "analyze", "--json", "--jobs", "2", *files],
                             capture_output=True, text=True)
        ours = {}
        for line in run.stdout.splitlines():
            result = json.loads(line)
            ours[result["file"]] = result

        header = (f"{'file':<28} {'I ours':>7} {'ffmpeg':>7} {'ebur128':>7} {'exports':>7} "
                  f"{'dI':>6} {'dI128':>6} {'TP ours':>7} {'ffmpeg':>7} {'dTP':>6} "
                  f"{'LRA ours':>8} {'ffmpeg':>7} {'dLRA':>6}")
        print(header)
        worst = {"integrated": 0.0, "integrated (libebur128)": 0.0, "true peak": 0.0,
                 "range": 0.0}
        for path in files:
            result = ours.get(path, {})
            if "error" in result or not result:
                print(f"{os.path.basename(path)[:28]:<28} error: {result.get('error')}")
                continue
            channels, rate = result["channels"], result["sample_rate"]
            roles = [1, 2, 3, 0, 4, 5] if "5.1" in path else None
            ff_i, ff_lra, ff_tp = ffmpeg_measures(path)
            lib_i = reference.integrated(path, channels, rate, roles)
            exported = exports.intgLoudness(path.encode())
            # 0.0: a format the exports do not read; -300: nothing measured.
            exported = exported if -300 < exported < 0.0 else None
            d_i = difference(result["loudness_lufs"], ff_i)
            d_lib = difference(result["loudness_lufs"], lib_i)
            d_tp = difference(result["true_peak_dbtp"], ff_tp)
            d_lra = difference(result["loudness_range_lu"], ff_lra)
            for name, value in (("integrated", d_i), ("integrated (libebur128)", d_lib),
                                ("true peak", d_tp), ("range", d_lra)):
                if value is not None:
                    worst[name] = max(worst[name], abs(value))
            print(f"{os.path.basename(path)[:28]:<28} {text(result['loudness_lufs']):>7} "
                  f"{text(ff_i):>7} {text(lib_i):>7} {text(exported):>7} {text(d_i, 3):>6} "
                  f"{text(d_lib, 3):>6} {text(result['true_peak_dbtp']):>7} {text(ff_tp):>7} "
                  f"{text(d_tp, 3):>6} {text(result['loudness_range_lu']):>8} "
                  f"{text(ff_lra):>7} {text(d_lra, 3):>6}")

        print(f"\n{len(files)} files ({wanted} tracks in {len(FORMATS)} formats, 3 generated)")
        for name, largest in worst.items():
            target = TARGETS[name.split(" (")[0]]
            verdict = "ok" if largest <= target else "OVER"
            print(f"  largest |difference| in {name:<24} {largest:.3f}  "
                  f"(target <= {target})  {verdict}")


if __name__ == "__main__":
    main()
