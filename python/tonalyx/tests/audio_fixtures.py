"""Audio files written by the tests themselves."""

from __future__ import annotations

import subprocess
import wave
from pathlib import Path
from typing import Sequence

import numpy as np

RATE = 44100
# Triads whose key the library names without doubt.
C_MAJOR = (261.63, 329.63, 392.00)
A_MINOR = (220.00, 261.63, 329.63)


def chord(frequencies: Sequence[float], seconds: float, channels: int = 2,
          amplitude: float = 0.5, rate: int = RATE) -> np.ndarray:
    t = np.arange(int(seconds * rate)) / rate
    mono = sum(np.sin(2 * np.pi * f * t) for f in frequencies) * (amplitude / len(frequencies))
    return np.repeat(mono[:, None], channels, axis=1)


def write_wav(path: Path, samples: np.ndarray, rate: int = RATE) -> Path:
    """16-bit PCM WAV of float samples shaped (frames, channels)."""
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as out:
        out.setnchannels(samples.shape[1])
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(pcm.tobytes())
    return path


def write_mp3(path: Path, samples: np.ndarray, rate: int = RATE) -> Path:
    wav = write_wav(path.with_suffix(".source.wav"), samples, rate)
    subprocess.run(["lame", "--quiet", "-b", "128", str(wav), str(path)],
                   check=True, timeout=60)
    wav.unlink()
    return path
