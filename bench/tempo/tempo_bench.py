#!/usr/bin/env python3
"""Tempo accuracy and cost of the analysis library, against `aubio tempo`.

Builds a labelled corpus in a temporary folder: MIDI files written here
(drum grooves alone and with bass and piano, straight and swung, tempo
steps, passages of silence, beat-less ambient pads) rendered to WAV with
fluidsynth and the General MIDI soundfont. Adds real music whose file states
its tempo: the tracker modules and MIDI files of the game packages of
scripts/install-deps.sh --bench, labelled by the tempo their headers and
patterns or tempo events give (stated_tempo.py; pieces without one clear
tempo are left out) and rendered to WAV (stated_pieces.py). Then prints, for
the library (through libtonalyx-analysis) and for aubio on the same files:
  - accuracy 1 (within 4 % of the label) and accuracy 2 (also at x2, x1/2,
    x3, x1/3 of it); targets: the library's at least aubio's;
  - CPU seconds of the tempo alone; target: <= 0.2x aubio's;
  - CPU seconds of a full analysis with and without the tempo; target: the
    tempo adds <= 10 %;
  - the confidence reported for the beat-less pieces and for the others.

Usage: tempo_bench.py PATH/TO/libtonalyx-analysis.so.1 [--real N] [--seconds S]
                      [--repeat N] [--keep DIR]
"""
import argparse
import ctypes
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from stated_pieces import labelled_pieces, module_lengths_agree, render as render_piece

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
PPQ = 480

TLX_MEASURE_PEAKS, TLX_MEASURE_LOUDNESS, TLX_MEASURE_KEY, TLX_MEASURE_TEMPO = 1, 2, 4, 16

# ---- MIDI --------------------------------------------------------------------


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


class Song:
    """Notes and tempo changes at tick positions, written as a format-0 file."""

    def __init__(self):
        self.events = []  # (tick, order, bytes)

    def tempo(self, tick, bpm):
        micros = round(60_000_000 / bpm)
        self.events.append((tick, 0, b"\xff\x51\x03" + micros.to_bytes(3, "big")))

    def program(self, channel, number):
        self.events.append((0, 1, bytes([0xC0 | channel, number])))

    def note(self, tick, length, channel, pitch, velocity):
        self.events.append((tick, 3, bytes([0x90 | channel, pitch, velocity])))
        self.events.append((tick + max(1, length), 2, bytes([0x80 | channel, pitch, 0])))

    def write(self, path):
        track = bytearray()
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            track += variable_length(tick - last) + data
            last = tick
        track += variable_length(PPQ * 4) + b"\xff\x2f\x00"  # let the last notes ring
        with open(path, "wb") as out:
            out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ))
            out.write(b"MTrk" + struct.pack(">I", len(track)) + track)


DRUMS = 9
KICK, SNARE, CLAP, CLOSED_HAT, OPEN_HAT, RIDE = 36, 38, 39, 42, 46, 51


def groove(song, style, start_beat, beats, swing, rng):
    """Drums from start_beat for `beats` beats; swing is the share of the beat
    the first eighth takes."""
    for beat in range(start_beat, start_beat + beats):
        tick = beat * PPQ
        off = tick + round(swing * PPQ)
        humanise = lambda: rng.randint(-6, 6)
        if style == "rock":
            song.note(tick, 60, DRUMS, KICK if beat % 2 == 0 else SNARE, 110)
            song.note(tick, 30, DRUMS, CLOSED_HAT, 80 + humanise())
            song.note(off, 30, DRUMS, CLOSED_HAT, 60 + humanise())
            if beat % 4 == 2 and rng.random() < 0.5:
                song.note(off, 60, DRUMS, KICK, 90)
        elif style == "dance":
            song.note(tick, 60, DRUMS, KICK, 115)
            if beat % 2 == 1:
                song.note(tick, 60, DRUMS, CLAP, 100)
            song.note(off, 60, DRUMS, OPEN_HAT, 75 + humanise())
        elif style == "shuffle":
            song.note(tick, 60, DRUMS, KICK if beat % 2 == 0 else SNARE, 105)
            song.note(tick, 60, DRUMS, RIDE, 85 + humanise())
            song.note(off, 60, DRUMS, RIDE, 65 + humanise())


CHORDS = [(45, [57, 60, 64]), (41, [57, 60, 65]), (48, [55, 60, 64]), (43, [55, 59, 62])]


def band(song, start_beat, beats, swing):
    """Bass on the beats and eighths, piano chords held for two beats."""
    for beat in range(start_beat, start_beat + beats):
        root, chord = CHORDS[(beat // 4) % len(CHORDS)]
        tick = beat * PPQ
        song.note(tick, PPQ // 2 - 20, 1, root, 95)
        song.note(tick + round(swing * PPQ), PPQ // 3, 1, root + 12, 70)
        if beat % 2 == 0:
            for pitch in chord:
                song.note(tick, 2 * PPQ - 40, 2, pitch, 70)


def pattern_song(bpm, seconds, style, with_band, swing=0.5, step_to=None, silences=(), seed=0):
    """A groove at `bpm`; with step_to, the tempo changes after a third of the
    piece and the label is the later tempo. `silences` are (from, to) shares
    of the piece left empty."""
    rng = random.Random(seed)
    song = Song()
    song.program(1, 33)  # finger bass
    song.program(2, 0)   # piano
    song.tempo(0, bpm)
    first_part = seconds / 3 if step_to else seconds
    beats_first = int(first_part * bpm / 60)
    total_beats = beats_first + (int((seconds - first_part) * step_to / 60) if step_to else 0)
    if step_to:
        song.tempo(beats_first * PPQ, step_to)
    muted = [(int(a * total_beats), int(b * total_beats)) for a, b in silences]
    for beat in range(total_beats):
        if any(a <= beat < b for a, b in muted):
            continue
        groove(song, style, beat, 1, swing, rng)
        if with_band:
            band(song, beat, 1, swing)
    return song, (step_to or bpm)


def ambient_song(seconds, seed):
    """Slow pad chords at irregular times, no drums: no beat to find."""
    rng = random.Random(seed)
    song = Song()
    song.tempo(0, 60)  # one tick is then 1/480 s
    song.program(3, 89)  # warm pad
    song.program(4, 95)  # sweep pad
    at = 0.0
    while at < seconds:
        length = rng.uniform(3.5, 9.0)
        root = rng.choice([45, 48, 50, 52, 53])
        for offset, pitch in enumerate([root, root + 7, root + 12, root + 16]):
            delay = rng.uniform(0.0, 1.5) * (offset > 0)
            song.note(round((at + delay) * PPQ), round(length * PPQ), 3 + offset % 2, pitch,
                      rng.randint(50, 80))
        at += length * rng.uniform(0.6, 1.0)
    return song, None


def synthetic_corpus(seconds=30):
    """(name, Song, label) of the labelled corpus."""
    pieces = []
    tempi = [60, 68, 75, 82, 90, 96, 104, 112, 120, 126, 132, 140, 150, 160, 170, 180]
    for index, bpm in enumerate(tempi):
        style = ["rock", "dance", "rock", "shuffle"][index % 4]
        swing = 0.5 if style != "shuffle" else 0.64
        pieces.append((f"drums-{style}-{bpm}", *pattern_song(bpm, seconds, style, False, swing,
                                                              seed=index)))
        pieces.append((f"band-{style}-{bpm}", *pattern_song(bpm, seconds, style, True, swing,
                                                             seed=100 + index)))
    for index, (bpm, swing) in enumerate([(72, 0.66), (98, 0.62), (116, 0.66), (144, 0.6)]):
        pieces.append((f"band-swing-{bpm}", *pattern_song(bpm, seconds, "rock", True, swing,
                                                          seed=200 + index)))
    for index, (before, after) in enumerate([(90, 120), (140, 110), (100, 130), (165, 150)]):
        pieces.append((f"step-{before}-to-{after}",
                       *pattern_song(before, seconds * 1.5, "rock", True, step_to=after,
                                     seed=300 + index)))
    for index, (bpm, silences) in enumerate([(85, [(0.0, 0.25)]), (122, [(0.4, 0.6)]),
                                             (155, [(0.0, 0.15), (0.7, 1.0)])]):
        pieces.append((f"silence-{bpm}", *pattern_song(bpm, seconds * 1.3, "dance", True,
                                                       silences=silences, seed=400 + index)))
    for index in range(4):
        pieces.append((f"ambient-{index + 1}", *ambient_song(seconds, seed=500 + index)))
    return pieces


def render(song, folder, name):
    midi = os.path.join(folder, name + ".mid")
    wav = os.path.join(folder, name + ".wav")
    song.write(midi)
    if os.path.exists(wav):  # kept from an earlier run (--keep)
        return wav
    subprocess.run(["fluidsynth", "-ni", "-g", "0.7", "-r", str(RATE), "-F", wav, SOUNDFONT, midi],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return wav

# ---- the two estimators --------------------------------------------------------


class Library:
    def __init__(self, path):
        self.lib = ctypes.CDLL(os.path.abspath(path))
        self.lib.tlx_options_new.restype = ctypes.c_void_p
        self.lib.tlx_options_free.argtypes = [ctypes.c_void_p]
        self.lib.tlx_options_set_measures.argtypes = [ctypes.c_void_p, ctypes.c_uint]
        self.lib.tlx_analyze_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p,
                                              ctypes.POINTER(ctypes.c_void_p)]
        self.lib.tlx_result_free.argtypes = [ctypes.c_void_p]
        self.lib.tlx_result_bpm.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double),
                                            ctypes.POINTER(ctypes.c_double)]

    def analyze(self, path, measures):
        """(bpm or None, confidence) of a file, analysed for `measures`."""
        options = self.lib.tlx_options_new()
        self.lib.tlx_options_set_measures(options, measures)
        result = ctypes.c_void_p()
        status = self.lib.tlx_analyze_file(path.encode(), options, ctypes.byref(result))
        self.lib.tlx_options_free(options)
        if status != 0:
            raise RuntimeError(f"{path}: status {status}")
        bpm, confidence = ctypes.c_double(), ctypes.c_double()
        given = self.lib.tlx_result_bpm(result, ctypes.byref(bpm), ctypes.byref(confidence))
        self.lib.tlx_result_free(result)
        return (bpm.value if given and bpm.value > 0 else None), confidence.value


def aubio_tempo(path):
    output = subprocess.run(["aubio", "tempo", path], capture_output=True, text=True).stdout
    for word in output.split("\n"):
        if word.strip().endswith("bpm"):
            try:
                return float(word.split()[0])
            except ValueError:
                return None
    return None


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime

# ---- scoring --------------------------------------------------------------------


def accuracy1(estimate, label):
    return estimate is not None and abs(estimate - label) <= 0.04 * label


def accuracy2(estimate, label):
    return any(accuracy1(estimate, label * factor) for factor in (1, 2, 0.5, 3, 1 / 3))


def misses(rows, index):
    """What the estimates that miss the label are: at its double, its half,
    a third or three times, or none of these."""
    kinds = {"x2": 0, "x1/2": 0, "x3 or x1/3": 0, "other": 0}
    for row in rows:
        estimate, label = row[index], row[1]
        if accuracy1(estimate, label):
            continue
        if accuracy1(estimate, 2 * label):
            kinds["x2"] += 1
        elif accuracy1(estimate, label / 2):
            kinds["x1/2"] += 1
        elif accuracy1(estimate, 3 * label) or accuracy1(estimate, label / 3):
            kinds["x3 or x1/3"] += 1
        else:
            kinds["other"] += 1
    return ", ".join(f"{count} {kind}" for kind, count in kinds.items())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library", help="libtonalyx-analysis.so.1")
    parser.add_argument("--real", type=int, default=1000,
                        help="at most this many real pieces (0 for none)")
    parser.add_argument("--seconds", type=float, default=90.0,
                        help="the part of each real piece rendered and labelled")
    parser.add_argument("--repeat", type=int, default=1, help="runs of the CPU measurements")
    parser.add_argument("--keep", help="render the corpus into this folder and keep it")
    options = parser.parse_args()
    for tool in ("fluidsynth", "aubio", "ffmpeg"):
        if shutil.which(tool) is None:
            sys.exit(f"tempo_bench: {tool} is not installed")
    library = Library(options.library)

    folder = options.keep or tempfile.mkdtemp(prefix="tempo-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        files = []  # (name, path, label or None, kind, stated BPM or None)
        for name, song, label in synthetic_corpus():
            files.append((name, render(song, folder, name), label,
                          "ambient" if label is None else "synthetic", None))
        pieces, left_out = labelled_pieces(options.seconds) if options.real else ([], [])
        pieces = pieces[:options.real]
        for source, label, stated, _ in pieces:
            files.append((os.path.basename(source),
                          render_piece(source, folder, options.seconds, RATE, SOUNDFONT), label,
                          "real", stated))

        rows = []
        for name, path, label, kind, stated in files:
            ours, confidence = library.analyze(path, TLX_MEASURE_TEMPO)
            rows.append((name, label, kind, ours, confidence, aubio_tempo(path), stated))

        show = lambda v, width=8: f"{v:{width}.2f}" if v is not None else " " * (width - 1) + "-"
        print(f"{'file':34} {'stated':>7} {'label':>7} {'tonalyx':>8} {'conf':>5} {'aubio':>8}")
        for name, label, kind, ours, confidence, theirs, stated in rows:
            print(f"{name[:34]:34} {show(stated, 7)} {show(label, 7)} {show(ours)} "
                  f"{confidence:5.2f} {show(theirs)}")

        print()
        for kind in ("synthetic", "real"):
            scored = [r for r in rows if r[2] == kind and r[1]]
            if not scored:
                print(f"{kind}: no labelled files")
                continue
            for label_name, index in (("tonalyx", 3), ("aubio", 5)):
                a1 = sum(accuracy1(r[index], r[1]) for r in scored) / len(scored)
                a2 = sum(accuracy2(r[index], r[1]) for r in scored) / len(scored)
                print(f"{kind:9} {label_name:8} accuracy 1 {a1:6.1%}  accuracy 2 {a2:6.1%}"
                      f"  ({len(scored)} files; misses: {misses(scored, index)})")
        for source, reason in left_out:
            print(f"real, left out: {os.path.basename(source)}: {reason}")
        agreeing, compared = module_lengths_agree(pieces, options.seconds)
        if compared:
            print(f"real, labels: {agreeing} of the {compared} modules that end within "
                  f"{options.seconds:.0f} s last as long as read as when rendered (within 1 %)")
        ambient = [r[4] for r in rows if r[2] == "ambient"]
        beats = [r[4] for r in rows if r[2] == "synthetic"]
        print(f"confidence: beat-less pieces mean {sum(ambient) / len(ambient):.2f} "
              f"(max {max(ambient):.2f}); pieces with a beat mean {sum(beats) / len(beats):.2f} "
              f"(min {min(beats):.2f})")

        paths = [path for _, path, _, _, _ in files]
        without = TLX_MEASURE_PEAKS | TLX_MEASURE_LOUDNESS | TLX_MEASURE_KEY
        cpu = {"aubio": 0.0, "tempo": 0.0, "without": 0.0, "with": 0.0}
        for _ in range(options.repeat):
            start = children_cpu()
            for path in paths:
                aubio_tempo(path)
            cpu["aubio"] += children_cpu() - start
            for key, measures in (("tempo", TLX_MEASURE_TEMPO), ("without", without),
                                  ("with", without | TLX_MEASURE_TEMPO)):
                start = time.process_time()
                for path in paths:
                    library.analyze(path, measures)
                cpu[key] += time.process_time() - start
        audio_minutes = sum(os.path.getsize(p) for p in paths) / (RATE * 4 * 60)
        print(f"\nCPU over {len(paths)} files ({audio_minutes:.1f} min of audio), "
              f"{options.repeat} run(s):")
        print(f"  aubio tempo              {cpu['aubio']:7.2f} s")
        print(f"  tonalyx tempo alone      {cpu['tempo']:7.2f} s   "
              f"{cpu['tempo'] / cpu['aubio']:.3f}x aubio (target <= 0.2)")
        print(f"  analysis without tempo   {cpu['without']:7.2f} s")
        print(f"  analysis with tempo      {cpu['with']:7.2f} s   "
              f"+{cpu['with'] / cpu['without'] - 1:.1%} (target <= 10 %)")
    finally:
        if not options.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
