"""python -m tonalyx FILE_OR_FOLDER...: one JSON line per file on standard output."""

from __future__ import annotations

import argparse
import sys
from typing import List, Optional

from .analysis import analyze, to_json_line
from .discovery import audio_files


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m tonalyx",
        description="Analyse audio files (format, peaks, loudness, loudness range, key); "
                    "folders are searched recursively as the tonalyx tool searches them. "
                    "Prints one JSON line per file, as 'tonalyx analyze --json' does.")
    parser.add_argument("paths", nargs="+", metavar="PATH")
    parser.add_argument("--jobs", type=int, default=None, help="threads (default: one per core)")
    parser.add_argument("--max-seconds", type=int, default=0,
                        help="analyse the key over the opening seconds only (0: whole file)")
    options = parser.parse_args(argv)
    if options.jobs is not None and options.jobs < 1:
        parser.error("--jobs must be at least 1")
    if options.max_seconds < 0:
        parser.error("--max-seconds must not be negative")

    failed = 0
    for result in analyze(audio_files(options.paths), options.jobs,
                          max_seconds=options.max_seconds):
        failed += "error" in result
        print(to_json_line(result), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
