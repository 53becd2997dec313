"""The tempo a music file states about itself: tracker modules (MOD, S3M, XM,
IT) by their initial speed and tempo and the effects that change them on the
way, MIDI files by their tempo meta events.

Each reader plays the file's timing through (no audio) and returns a
`StatedTempo`: the share of the playing time spent at each tempo, so that a
caller can keep only pieces whose tempo is constant or whose main tempo is
clear.

A tracker row lasts `speed` ticks of 2.5 / tempo seconds; with `rows_per_beat`
rows to a beat (4 by convention, or the highlight an IT file sets) that is
BPM = 24 * tempo / (speed * rows_per_beat). A MIDI tempo event gives the
microseconds of a quarter note: BPM = 60e6 / value.
"""

import struct
from collections import defaultdict


class StatedTempo:
    """Seconds of playing time per tempo, plus time whose tempo is not
    steady (pattern delays, tempo slides)."""

    def __init__(self):
        self.seconds = defaultdict(float)
        self.unsteady = 0.0

    def add(self, bpm, seconds, steady=True):
        if steady:
            self.seconds[round(bpm, 3)] += seconds
        else:
            self.unsteady += seconds

    def total(self):
        return sum(self.seconds.values()) + self.unsteady

    def main(self, tolerance=0.02):
        """(bpm, share): the tempo the most time is spent at, and the share
        of all time within `tolerance` of it."""
        if not self.seconds:
            return None, 0.0
        bpm = max(self.seconds, key=self.seconds.get)
        near = sum(s for b, s in self.seconds.items() if abs(b - bpm) <= tolerance * bpm)
        total = self.total()
        return bpm, near / total if total > 0 else 0.0


# ---- tracker modules ---------------------------------------------------------

# A row's effects, normalised across the formats.
SET_SPEED, SET_TEMPO, TEMPO_SLIDE, ROW_DELAY, JUMP, BREAK = range(6)


class Row:
    __slots__ = ("effects",)

    def __init__(self):
        self.effects = []  # (kind, value)


def play_rows(orders, patterns, speed, tempo, rows_per_beat, limit_seconds):
    """Walks the order list once (a jump back ends the song, as players do),
    timing every row; returns a StatedTempo of the first `limit_seconds`."""
    stated = StatedTempo()
    elapsed = 0.0
    position = 0
    start_row = 0
    visited = set()
    while 0 <= position < len(orders) and elapsed < limit_seconds:
        pattern = patterns.get(orders[position])
        if pattern is None:
            position += 1
            continue
        next_position, next_row = position + 1, 0
        for row_index in range(start_row, len(pattern)):
            if (position, row_index) in visited:
                return stated
            visited.add((position, row_index))
            steady, delay, leave = True, 0, False
            for kind, value in pattern[row_index].effects:
                if kind == SET_SPEED and value > 0:
                    speed = value
                elif kind == SET_TEMPO and value >= 32:
                    tempo = value
                elif kind == TEMPO_SLIDE:
                    steady = False
                elif kind == ROW_DELAY and value > 0:
                    delay = max(delay, value)
                    steady = False
                elif kind == JUMP:
                    next_position, next_row, leave = value, 0, True
                elif kind == BREAK:
                    if not leave:
                        next_position = position + 1
                    next_row, leave = value, True
            seconds = speed * 2.5 / tempo * (1 + delay)
            stated.add(24.0 * tempo / (speed * rows_per_beat), seconds, steady)
            elapsed += seconds
            if leave or elapsed >= limit_seconds:
                break
        if next_position <= position and (next_position, next_row) in visited:
            break
        position, start_row = next_position, next_row
    return stated


def _mod_channels(signature):
    if signature in (b"M.K.", b"M!K!", b"FLT4", b"4CHN"):
        return 4
    if signature[1:] == b"CHN" and signature[:1].isdigit():
        return int(signature[:1])
    if signature[2:] in (b"CH", b"CN") and signature[:2].isdigit():
        return int(signature[:2])
    return None


def _protracker_effect(command, value, row):
    if command == 0xF:
        row.effects.append((SET_SPEED if value < 32 else SET_TEMPO, value))
    elif command == 0xB:
        row.effects.append((JUMP, value))
    elif command == 0xD:
        row.effects.append((BREAK, (value >> 4) * 10 + (value & 0xF)))
    elif command == 0xE and value >> 4 == 0xE:
        row.effects.append((ROW_DELAY, value & 0xF))


def read_mod(data):
    """(orders, patterns, speed, tempo, rows per beat) of a 31-sample MOD."""
    channels = _mod_channels(data[1080:1084])
    if channels is None:
        raise ValueError("not a 31-sample MOD")
    length = data[950]
    table = list(data[952:1080])
    orders = table[:length]
    patterns = {}
    offset = 1084
    for number in range(max(table) + 1):
        rows = []
        for _ in range(64):
            row = Row()
            for channel in range(channels):
                cell = data[offset + channel * 4:offset + channel * 4 + 4]
                if len(cell) == 4:
                    _protracker_effect(cell[2] & 0x0F, cell[3], row)
            offset += channels * 4
            rows.append(row)
        patterns[number] = rows
    return orders, patterns, 6, 125, 4


def read_xm(data):
    if data[:17] != b"Extended Module: ":
        raise ValueError("not an XM")
    header_size = struct.unpack_from("<I", data, 60)[0]
    length, _, channels, pattern_count, _, _, speed, tempo = struct.unpack_from("<8H", data, 64)
    orders = list(data[80:80 + length])
    patterns = {}
    offset = 60 + header_size
    for number in range(pattern_count):
        header_length, _, row_count, packed = struct.unpack_from("<IBHH", data, offset)
        position = offset + header_length
        end = position + packed
        rows = []
        for _ in range(row_count if packed else 0):
            row = Row()
            for _ in range(channels):
                first = data[position]
                fields = [0] * 5
                if first & 0x80:
                    position += 1
                    for bit in range(5):
                        if first & (1 << bit):
                            fields[bit] = data[position]
                            position += 1
                else:
                    fields = list(data[position:position + 5])
                    position += 5
                _protracker_effect(fields[3], fields[4], row)
            rows.append(row)
        position = end
        patterns[number] = rows or [Row() for _ in range(row_count)]
        offset = end
    return orders, patterns, speed, tempo, 4


def _scream_effect(command, value, row):
    """S3M and IT commands: A speed, T tempo (below 0x20 a slide), B jump,
    C break, SEx row delay."""
    if command == 1:
        row.effects.append((SET_SPEED, value))
    elif command == 20:
        row.effects.append((SET_TEMPO, value) if value >= 32 else (TEMPO_SLIDE, value))
    elif command == 2:
        row.effects.append((JUMP, value))
    elif command == 3:
        row.effects.append((BREAK, value))
    elif command == 19 and value >> 4 == 0xE:
        row.effects.append((ROW_DELAY, value & 0xF))


def _scream_orders(data, at, count):
    """An S3M or IT order list: 254 marks a pattern to skip, 255 the end."""
    orders = [order for order in data[at:at + count] if order != 254]
    return orders[:orders.index(255)] if 255 in orders else orders


def _packed_rows(data, position, row_count, read_entry):
    """The rows of an S3M or IT pattern: entries up to a zero byte, each
    read by read_entry(first byte, position after it, row), which returns
    where the next entry starts."""
    rows = []
    for _ in range(row_count):
        row = Row()
        while position < len(data):
            what = data[position]
            position += 1
            if what == 0:
                break
            position = read_entry(what, position, row)
        rows.append(row)
    return rows


def read_s3m(data):
    if data[44:48] != b"SCRM":
        raise ValueError("not an S3M")
    order_count, instrument_count, pattern_count = struct.unpack_from("<3H", data, 32)
    speed, tempo = data[49], data[50]
    orders = _scream_orders(data, 96, order_count)
    pointers = 96 + order_count + 2 * instrument_count

    def entry(what, position, row):
        position += (2 if what & 32 else 0) + (1 if what & 64 else 0)
        if what & 128:
            _scream_effect(data[position], data[position + 1], row)
            position += 2
        return position

    patterns = {}
    for number in range(pattern_count):
        offset = struct.unpack_from("<H", data, pointers + 2 * number)[0] * 16
        if offset:
            patterns[number] = _packed_rows(data, offset + 2, 64, entry)
    return orders, patterns, speed, tempo, 4


def read_it(data):
    if data[:4] != b"IMPM":
        raise ValueError("not an IT")
    rows_per_beat = data[0x1E] or 4
    order_count, instrument_count, sample_count, pattern_count = struct.unpack_from("<4H", data,
                                                                                   0x20)
    speed, tempo = data[0x32], data[0x33]
    orders = _scream_orders(data, 0xC0, order_count)
    pointers = 0xC0 + order_count + 4 * (instrument_count + sample_count)
    masks, last_command = {}, {}

    def entry(what, position, row):
        # A channel's mask says which fields follow; 128 in the first byte,
        # that a new mask does; a mask's high bits, that the channel's last
        # note, instrument, volume or command is repeated.
        channel = (what - 1) & 63
        if what & 128:
            masks[channel] = data[position]
            position += 1
        mask = masks.get(channel, 0)
        position += (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1)
        if mask & 8:
            last_command[channel] = (data[position], data[position + 1])
            position += 2
        if mask & (8 | 128) and channel in last_command:
            _scream_effect(*last_command[channel], row)
        return position

    patterns = {}
    for number in range(pattern_count):
        offset = struct.unpack_from("<I", data, pointers + 4 * number)[0]
        if offset == 0:
            patterns[number] = [Row() for _ in range(64)]
            continue
        masks.clear()
        last_command.clear()
        _, row_count = struct.unpack_from("<HH", data, offset)
        patterns[number] = _packed_rows(data, offset + 8, row_count, entry)
    return orders, patterns, speed, tempo, rows_per_beat


def tracker_reader(data):
    """The reader of a module's format, by its content (a file named .mod
    may hold an XM)."""
    if data[:17] == b"Extended Module: ":
        return read_xm
    if data[:4] == b"IMPM":
        return read_it
    if data[44:48] == b"SCRM":
        return read_s3m
    return read_mod


def tracker_tempo(path, limit_seconds):
    """The StatedTempo of a module's first `limit_seconds`."""
    with open(path, "rb") as source:
        data = source.read()
    orders, patterns, speed, tempo, rows_per_beat = tracker_reader(data)(data)
    return play_rows(orders, patterns, speed or 6, tempo or 125, rows_per_beat, limit_seconds)


# ---- MIDI ----------------------------------------------------------------------


def _variable_length(data, position):
    value = 0
    while True:
        byte = data[position]
        position += 1
        value = value << 7 | (byte & 0x7F)
        if not byte & 0x80:
            return value, position


def _track_events(track):
    """(tick, tempo in microseconds or None) of a track's tempo events, and
    its last tick."""
    tick, position, status = 0, 0, 0
    tempi = []
    while position < len(track):
        delta, position = _variable_length(track, position)
        tick += delta
        first = track[position]
        if first == 0xFF:
            kind = track[position + 1]
            length, position = _variable_length(track, position + 2)
            if kind == 0x51 and length == 3:
                tempi.append((tick, int.from_bytes(track[position:position + 3], "big")))
            position += length
            if kind == 0x2F:
                break
        elif first in (0xF0, 0xF7):
            length, position = _variable_length(track, position + 1)
            position += length
        else:
            if first & 0x80:
                status = first
                position += 1
            position += 1 if status >> 4 in (0xC, 0xD) else 2
    return tempi, tick


def midi_tempo(path, limit_seconds):
    """The StatedTempo of a MIDI file's first `limit_seconds` (quarter-note
    beats, 120 BPM until the first tempo event)."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:4] != b"MThd":
        raise ValueError("not a MIDI file")
    header_length, _, track_count, division = struct.unpack_from(">IHHH", data, 4)
    if division & 0x8000:
        raise ValueError("time in SMPTE frames")
    position = 8 + header_length
    changes, end = [], 0
    for _ in range(track_count):
        if data[position:position + 4] != b"MTrk":
            break
        length = struct.unpack_from(">I", data, position + 4)[0]
        tempi, last = _track_events(data[position + 8:position + 8 + length])
        changes += tempi
        end = max(end, last)
        position += 8 + length
    stated = StatedTempo()
    tick, micros, elapsed = 0, 500_000, 0.0
    for at, value in sorted(changes) + [(end, None)]:
        seconds = min((at - tick) * micros / division / 1e6, limit_seconds - elapsed)
        if seconds > 0:
            stated.add(60e6 / micros, seconds)
            elapsed += seconds
        tick = at
        micros = value or micros
    return stated


def stated_tempo(path, limit_seconds=1e9):
    if path.lower().endswith((".mid", ".midi")):
        return midi_tempo(path, limit_seconds)
    return tracker_tempo(path, limit_seconds)
