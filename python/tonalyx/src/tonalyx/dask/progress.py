"""A progress line on a terminal: files done and failed, rate, time left."""

from __future__ import annotations

import time
from typing import TextIO


class Progress:
    """Rewrites one line on ``stream`` at most every ``interval`` seconds.

    >>> progress = Progress(sys.stderr, total=600)        # doctest: +SKIP
    >>> progress.update(done=12, failed=1)                # doctest: +SKIP
    """

    def __init__(self, stream: TextIO, total: int, interval: float = 0.2) -> None:
        self._stream = stream
        self._total = total
        self._interval = interval
        self._started = time.monotonic()
        self._shown = 0.0
        self._drawn = False

    def update(self, done: int, failed: int, force: bool = False) -> None:
        now = time.monotonic()
        if not force and now - self._shown < self._interval:
            return
        self._shown = now
        elapsed = max(now - self._started, 1e-9)
        rate = done / elapsed
        left = (self._total - done) / rate if rate > 0 else None
        text = f"{done}/{self._total} files, {failed} failed, {rate:.1f} files/s"
        if left is not None and done < self._total:
            text += f", {_duration(left)} left"
        self._stream.write(f"\r{text}\033[K")
        self._stream.flush()
        self._drawn = True

    def close(self) -> None:
        """Ends the line, so that what follows starts on a line of its own."""
        if self._drawn:
            self._stream.write("\n")
            self._stream.flush()
            self._drawn = False


def _duration(seconds: float) -> str:
    whole = int(seconds + 0.5)
    hours, rest = divmod(whole, 3600)
    minutes, secs = divmod(rest, 60)
    return f"{hours}:{minutes:02}:{secs:02}" if hours else f"{minutes}:{secs:02}"
