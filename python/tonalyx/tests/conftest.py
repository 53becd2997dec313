"""Fixtures: the loaded library and a small corpus of generated files."""

from __future__ import annotations

from pathlib import Path

import numpy as np
import pytest

from audio_fixtures import A_MINOR, C_MAJOR, RATE, chord, write_mp3, write_wav
from tonalyx import _library


@pytest.fixture(scope="session", autouse=True)
def loaded_library():
    """Fails every test, rather than skipping it, when the library cannot be loaded."""
    return _library.library()


@pytest.fixture
def files(tmp_path: Path) -> dict:
    """A small corpus: good WAV and MP3 files, silence, damaged and foreign files."""
    made = {
        "c_major.wav": write_wav(tmp_path / "c_major.wav", chord(C_MAJOR, 3)),
        "a_minor.mp3": write_mp3(tmp_path / "a_minor.mp3", chord(A_MINOR, 3)),
        "silence.wav": write_wav(tmp_path / "silence.wav", np.zeros((RATE * 2, 1))),
    }
    for name, content in (("damaged.wav", b"RIFF\0\0\0\0WAVEjunk"), ("damaged.mp3", b"\0" * 64),
                          ("notes.txt", b"not audio")):
        made[name] = tmp_path / name
        made[name].write_bytes(content)
    made["missing.wav"] = tmp_path / "missing.wav"
    return made
