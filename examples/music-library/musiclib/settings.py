"""The window's own settings, kept between runs in a small JSON file beside
the library's: the table's column layout (which columns are shown, in what
order). A missing or unreadable file gives the defaults."""

import json
import sys

from .atomic import replace_file


class Settings:
    def __init__(self, path):
        self.path = path
        self.values = {}
        try:
            with open(path, encoding="utf-8") as file:
                stored = json.load(file)
            if isinstance(stored, dict):
                self.values = stored
        except FileNotFoundError:
            pass
        except (OSError, ValueError) as error:
            print(f"music-library: cannot read {path}: {error}", file=sys.stderr)

    def get(self, name, default=None):
        return self.values.get(name, default)

    def set(self, name, value):
        """Keeps a value and writes the file whole, through a temporary
        file beside it; a failed write is reported and the value kept for
        this run."""
        self.values[name] = value
        try:
            replace_file(self.path, json.dumps(self.values, ensure_ascii=False), ".settings-")
        except OSError as error:
            print(f"music-library: cannot save {self.path}: {error}", file=sys.stderr)
