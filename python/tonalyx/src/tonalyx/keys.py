"""Musical keys as the library reports them.

The library's key code is 0..23 for the 24 keys (the tonic is A raised by
code // 2 semitones; even codes are major, odd codes minor) and 24 for
silence.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import ClassVar, Optional, Tuple

SILENCE_CODE = 24
NOTATIONS = ("standard", "sharps", "camelot", "openkey")

# Tonics by semitones above A, spelled the way each kind of key is usually
# written: F-sharp minor but G-flat major, E-flat minor, B-flat minor.
_MAJOR_TONICS = ("A", "B♭", "B", "C", "D♭", "D", "E♭", "E", "F", "G♭", "G", "A♭")
_MINOR_TONICS = ("A", "B♭", "B", "C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "G♯")
_SHARP_TONICS = ("A", "A♯", "B", "C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯")


@dataclass(frozen=True)
class Key:
    """A detected key, or silence (``Key.SILENCE``).

    ``str(key)`` is its standard name ("C major", "F♯ minor", "silence").
    """

    code: int
    SILENCE: ClassVar["Key"]

    def __post_init__(self) -> None:
        if not isinstance(self.code, int) or not 0 <= self.code <= SILENCE_CODE:
            raise ValueError(f"not a key code: {self.code!r}")

    @property
    def is_silence(self) -> bool:
        return self.code == SILENCE_CODE

    @property
    def is_minor(self) -> bool:
        """True for minor keys; False for major keys and silence."""
        return not self.is_silence and self.code % 2 == 1

    @property
    def tonic(self) -> Optional[str]:
        """The tonic as usually spelled for this key ("F♯", "G♭"); None for silence."""
        if self.is_silence:
            return None
        return (_MINOR_TONICS if self.is_minor else _MAJOR_TONICS)[self.code // 2]

    @property
    def name(self) -> str:
        """Standard name: "C major", "C♯ minor", "E♭ minor", or "silence"."""
        return self._named(self.tonic)

    @property
    def sharps_name(self) -> str:
        """Name with every black-key tonic written as a sharp: "A♯ major"."""
        return self._named(None if self.is_silence else _SHARP_TONICS[self.code // 2])

    @property
    def camelot(self) -> Optional[str]:
        """Position on the Camelot wheel: "8B" for C major, "8A" for A minor."""
        position, minor = self._wheel()
        return None if position is None else f"{position}{'A' if minor else 'B'}"

    @property
    def open_key(self) -> Optional[str]:
        """Open Key notation: "1d" for C major, "1m" for A minor."""
        position, minor = self._wheel()
        if position is None:
            return None
        return f"{(position - 8) % 12 + 1}{'m' if minor else 'd'}"

    def notation(self, kind: str) -> str:
        """The key in one of ``NOTATIONS``; silence is "silence" in all of them."""
        if kind not in NOTATIONS:
            raise ValueError(f"unknown key notation {kind!r}; use one of {', '.join(NOTATIONS)}")
        if self.is_silence:
            return "silence"
        texts = {"standard": self.name, "sharps": self.sharps_name,
                 "camelot": self.camelot, "openkey": self.open_key}
        return str(texts[kind])

    def __str__(self) -> str:
        return self.name

    def _named(self, tonic: Optional[str]) -> str:
        if tonic is None:
            return "silence"
        return f"{tonic} {'minor' if self.is_minor else 'major'}"

    def _wheel(self) -> Tuple[Optional[int], bool]:
        if self.is_silence:
            return None, False
        # Pitch class with C = 0. The wheel follows the circle of fifths, so
        # one semitone up moves seven positions; C major and A minor sit at 8.
        pitch_class = (9 + self.code // 2) % 12
        position = (7 * pitch_class + (5 if self.is_minor else 8)) % 12
        return position or 12, self.is_minor


Key.SILENCE = Key(SILENCE_CODE)
