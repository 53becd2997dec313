"""Draws the music library's window icon, assets/icon.png: two beamed
notes in white on a rounded square shaded from indigo to teal.

Standard library only (zlib and struct write the PNG); run it from any
folder after changing the drawing, and commit the PNG it writes.
"""

import math
import os
import struct
import zlib

SIZE = 128
SAMPLES = 4  # per axis and pixel, for smooth edges
CORNER = 0.22  # corner radius, as a share of the side
INDIGO, TEAL = (59, 44, 133), (31, 158, 154)
HEADS = [(0.34, 0.72), (0.70, 0.64)]  # note head centres
HEAD_RADII = (0.115, 0.085)
STEM_WIDTH = 0.045
BEAM = ((0.41, 0.24), (0.77, 0.16), 0.09)  # left top, right top, thickness


def in_rounded_square(x, y):
    cx, cy = min(max(x, CORNER), 1 - CORNER), min(max(y, CORNER), 1 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def in_note(x, y):
    tilt = math.radians(-22)
    for hx, hy in HEADS:
        dx, dy = x - hx, y - hy
        u = dx * math.cos(tilt) - dy * math.sin(tilt)
        v = dx * math.sin(tilt) + dy * math.cos(tilt)
        if (u / HEAD_RADII[0]) ** 2 + (v / HEAD_RADII[1]) ** 2 <= 1:
            return True
    (left_x, left_y), (right_x, right_y), thickness = BEAM
    for (hx, hy), top in zip(HEADS, (left_y, right_y)):
        stem_right = hx + HEAD_RADII[0] * 0.95
        if stem_right - STEM_WIDTH <= x <= stem_right and top <= y <= hy:
            return True
    if left_x - STEM_WIDTH <= x <= right_x:
        share = (x - left_x) / (right_x - left_x)
        top = left_y + share * (right_y - left_y)
        return top <= y <= top + thickness
    return False


def pixel(px, py):
    background = note = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x, y = (px + (sx + 0.5) / SAMPLES) / SIZE, (py + (sy + 0.5) / SAMPLES) / SIZE
            if in_rounded_square(x, y):
                background += 1
                note += in_note(x, y)
    total = SAMPLES * SAMPLES
    if background == 0:
        return (0, 0, 0, 0)
    shade = (px + py) / (2 * SIZE)
    base = [round(a + (b - a) * shade) for a, b in zip(INDIGO, TEAL)]
    white = note / background
    colour = [round(c + (255 - c) * white) for c in base]
    return (*colour, round(255 * background / total))


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + bytes(value for rgba in row for value in rgba) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "icon.png")
    with open(target, "wb") as file:
        file.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
