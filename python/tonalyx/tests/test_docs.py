"""The example of the package's page runs as written."""

import re
import subprocess
import sys
from pathlib import Path

from audio_fixtures import A_MINOR, C_MAJOR, chord, write_mp3, write_wav

PAGE = Path(__file__).resolve().parents[3] / "docs" / "python.md"


def test_the_example_runs(tmp_path):
    example = re.search(r"```python\n(.*?)```", PAGE.read_text(encoding="utf-8"), re.S).group(1)
    write_wav(tmp_path / "song.wav", chord(C_MAJOR, 3))
    write_mp3(tmp_path / "take.mp3", chord(A_MINOR, 3))
    run = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].endswith(" A minor")
    assert '"file": "missing.wav", "error": "file not found"}' in run.stdout
    # The 997 Hz tone at 0.1 of full scale: -23.0 LUFS, as the standard says.
    assert any(line.startswith("-23.0") for line in lines)
    assert "pcm 132300" in lines  # the blocks of song.wav: 3 s at 44.1 kHz
    assert lines[-1] == "8A"
