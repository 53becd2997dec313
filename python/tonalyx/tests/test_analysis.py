import json
import os
import subprocess
import sys

import numpy as np
import pytest

import tonalyx
from tonalyx import FIELDS


def expected_result(path):
    """What the per-call functions give for one file, in the form of a result."""
    audio = tonalyx.decode(path)
    peak = float(np.abs(audio.samples).max())
    lufs = tonalyx.loudness(path)
    key = tonalyx.key(path)
    return {
        "file": str(path), "channels": audio.channels, "sample_rate": audio.sample_rate,
        "frames": audio.frames, "duration_s": audio.frames / audio.sample_rate,
        "peak_dbfs": 20 * np.log10(peak) if peak > 0 else None,
        "loudness_lufs": lufs if lufs > -np.inf else None,
        "key": key.name, "camelot": key.camelot, "key_code": key.code,
    }


EXPECTED_ERRORS = {"damaged.wav": "open wav error", "damaged.mp3": "open mp3 error",
                   "notes.txt": "not a .wav or .mp3 file", "missing.wav": "file not found"}


@pytest.mark.parametrize("jobs", [1, 3])
def test_analyze_gives_one_result_per_file(files, jobs):
    calls = []
    paths = [str(path) for path in files.values()]
    results = list(tonalyx.analyze(paths, jobs=jobs,
                                   progress=lambda done, total: calls.append((done, total))))
    assert sorted(r["file"] for r in results) == sorted(paths)
    assert calls == [(n, len(paths)) for n in range(1, len(paths) + 1)]
    by_name = {os.path.basename(r["file"]): r for r in results}
    for name, message in EXPECTED_ERRORS.items():
        assert by_name[name] == {"file": str(files[name]), "error": message}
    for name in ("c_major.wav", "a_minor.mp3", "silence.wav"):
        assert tuple(by_name[name]) == FIELDS
        assert by_name[name] == expected_result(files[name])
    assert by_name["silence.wav"]["peak_dbfs"] is None
    assert by_name["silence.wav"]["loudness_lufs"] is None
    assert (by_name["silence.wav"]["key"], by_name["silence.wav"]["key_code"]) == ("silence", 24)
    assert by_name["a_minor.mp3"]["camelot"] == "8A"


def test_a_wrong_entry_is_that_entry_error_and_wrong_arguments_are_refused(files):
    good = str(files["c_major.wav"])
    results = {r["file"]: r for r in tonalyx.analyze([None, good, 3], jobs=1)}
    assert results["None"] == {"file": "None", "error": "not a path: NoneType"}
    assert results["3"] == {"file": "3", "error": "not a path: int"}
    assert results[good] == expected_result(good)
    with pytest.raises(TypeError, match="collection of paths"):
        next(tonalyx.analyze(good))
    with pytest.raises(ValueError, match="at least 1"):
        next(tonalyx.analyze([good], jobs=0))


def test_stopping_early_returns_promptly(files):
    results = tonalyx.analyze([files["c_major.wav"]] * 50, jobs=2)
    first = next(results)
    results.close()
    assert first["key"] == "C major"


def test_audio_files_searches_folders(tmp_path):
    for name in ("b/2.MP3", "b/c/3.wav", "a.wav", "b/skip.txt"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(b"")
    given = tmp_path / "b" / "skip.txt"
    found = list(tonalyx.audio_files([tmp_path, given]))
    assert found == [str(tmp_path / n) for n in ("a.wav", "b/2.MP3", "b/c/3.wav")] + [str(given)]


def test_command_prints_json_lines_and_reports_failures(files):
    folder = files["c_major.wav"].parent
    run = subprocess.run([sys.executable, "-m", "tonalyx", "--jobs", "2", str(folder)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stderr
    results = [json.loads(line) for line in run.stdout.splitlines()]
    # The folder search keeps .wav and .mp3 files only.
    assert sorted(os.path.basename(r["file"]) for r in results) == \
        ["a_minor.mp3", "c_major.wav", "damaged.mp3", "damaged.wav", "silence.wav"]
    clean = subprocess.run([sys.executable, "-m", "tonalyx", str(files["c_major.wav"])],
                           capture_output=True, text=True, timeout=120)
    assert clean.returncode == 0
    assert json.loads(clean.stdout) == expected_result(files["c_major.wav"])


def test_json_lines_survive_file_names_that_are_not_unicode():
    line = tonalyx.to_json_line({"file": os.fsdecode(b"caf\xe9.wav"), "key": "C♯ minor"})
    assert json.loads(line)["file"] == os.fsdecode(b"caf\xe9.wav")
