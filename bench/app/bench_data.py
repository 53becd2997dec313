"""What both sides of the App bench show: the same form and the same rows."""

import os
import time

FORM_TITLE = "Bench form"
TABLE_TITLE = "Bench table"
COLUMNS = [
    {"key": "title", "title": "Title", "width": 260},
    {"key": "artist", "title": "Artist", "width": 180},
    {"key": "album", "title": "Album", "width": 180},
    {"key": "year", "title": "Year", "align": "end", "width": 70},
    {"key": "lufs", "title": "Loudness", "align": "end"},
]
ARTISTS = ["Echo Lane", "Northern Static", "Mara Velt", "The Quiet Hours", "Juniper Echo",
           "Low Tide", "Ansel & Ruth", "Coastline", "Paper Kites", "Hollow Fields", "Ivory Gate"]
WORDS = ["night", "river", "glass", "summer", "echo", "gold", "fire", "light", "rain", "stone",
         "paper", "ocean", "wire", "velvet", "north", "dust"]
FILTER_TEXT = "echo"
FORM_FIELDS = ["Name", "E-mail", "Street", "City", "Postcode", "Phone"]


def make_rows(count):
    """`count` rows of plain values, the same on every run."""
    rows = []
    for i in range(count):
        rows.append({
            "key": str(i),
            "title": f"{WORDS[i % 16].title()} {WORDS[(i * 7) % 16]} {i}",
            "artist": ARTISTS[i % len(ARTISTS)],
            "album": f"{WORDS[(i // 12) % 16].title()} {WORDS[(i // 5) % 16]}",
            "year": 1960 + (i * 13) % 64,
            "lufs": round(-6.0 - ((i * 37) % 200) / 10.0, 1),
        })
    return rows


def resident_bytes():
    """This process's resident memory."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def now():
    # CLOCK_MONOTONIC: comparable between the bench and the programs it runs.
    return time.monotonic()


def write_result(result):
    path = os.environ.get("BENCH_RESULT")
    if path:
        import json
        with open(path, "w", encoding="utf-8") as out:
            json.dump(result, out)
