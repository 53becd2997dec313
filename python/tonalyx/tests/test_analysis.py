import json
import os
import subprocess
import sys

import numpy as np
import pytest

import tonalyx
from audio_fixtures import C_MAJOR, chord, write_wav
from tonalyx import FIELDS


# The tool's texts for the corpus's failures.
EXPECTED_ERRORS = {"damaged.wav": "truncated", "damaged.mp3": "not audio",
                   "notes.txt": "not audio", "missing.wav": "file not found"}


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
        assert by_name[name]["error"] == message
    for name in ("c_major.wav", "a_minor.mp3", "silence.wav"):
        assert tuple(k for k in by_name[name] if k not in ("size_bytes", "mtime_ns")) == FIELDS
        assert by_name[name] == tonalyx.analyze_file(files[name])
    assert by_name["silence.wav"]["peak_dbfs"] is None
    assert by_name["silence.wav"]["loudness_lufs"] is None
    assert (by_name["silence.wav"]["key"], by_name["silence.wav"]["key_code"]) == (None, 24)
    assert by_name["a_minor.mp3"]["camelot"] == "8A"


def test_a_wrong_entry_is_that_entry_error_and_wrong_arguments_are_refused(files):
    good = str(files["c_major.wav"])
    results = {r["file"]: r for r in tonalyx.analyze([None, good, 3], jobs=1)}
    assert results["None"] == {"file": "None", "error": "not a path: NoneType"}
    assert results["3"] == {"file": "3", "error": "not a path: int"}
    assert results[good] == tonalyx.analyze_file(good)
    with pytest.raises(TypeError, match="collection of paths"):
        next(tonalyx.analyze(good))
    with pytest.raises(ValueError, match="at least 1"):
        next(tonalyx.analyze([good], jobs=0))


def test_stopping_early_returns_promptly(files):
    results = tonalyx.analyze([files["c_major.wav"]] * 50, jobs=2)
    first = next(results)
    results.close()
    assert first["key"] == "C major"


def test_audio_files_finds_what_the_tool_finds(tmp_path):
    for name in ("b/2.MP3", "b/c/3.wav", "a.wav", "b/skip.txt", "d.flac", "e.opus", "f.oga",
                 "g.AIFF", "h.w64", "i.rf64", "j.ogg", "k.aifc", "l.aif"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(b"")
    (tmp_path / "b" / "c" / "up").symlink_to(tmp_path / "b")  # a loop, walked once
    (tmp_path / "m").symlink_to(tmp_path / "b" / "c")  # a link to a folder, followed
    (tmp_path / "n.wav").symlink_to(tmp_path / "gone.wav")  # dangling: skipped
    locked = tmp_path / "o"
    locked.mkdir()
    given = tmp_path / "b" / "skip.txt"
    problems: list = []
    os.chmod(locked, 0)
    try:
        found = list(tonalyx.audio_files([tmp_path, given, tmp_path / "missing.wav"], problems))
    finally:
        os.chmod(locked, 0o755)
    names = [os.path.relpath(p, tmp_path) for p in found]
    # 3.wav is reached under b/c, then through the link m: listed once.
    assert names == ["a.wav", "b/2.MP3", "b/c/3.wav", "d.flac", "e.opus", "f.oga", "g.AIFF",
                     "h.w64", "i.rf64", "j.ogg", "k.aifc", "l.aif", "b/skip.txt", "missing.wav"]
    if os.geteuid() != 0:  # root reads any folder
        assert problems == [f"{locked}: permission denied"]
    with pytest.raises(TypeError, match="collection"):
        list(tonalyx.audio_files(str(tmp_path)))


def test_audio_files_matches_the_tool_on_the_same_tree(tmp_path):
    from test_engine import tool
    write = lambda name: (tmp_path / name).parent.mkdir(parents=True, exist_ok=True) or \
        write_wav(tmp_path / name, chord(C_MAJOR, 0.5))
    for name in ("x/1.wav", "x/y/2.wav", "3.WAV", "z/4.txt"):
        write(name)
    (tmp_path / "link").symlink_to(tmp_path / "x" / "y")
    (tmp_path / "x" / "loop").symlink_to(tmp_path)
    done = subprocess.run([tool(), "analyze", "--json", "--jobs", "1", str(tmp_path)],
                          capture_output=True, text=True, timeout=60)
    by_tool = sorted(json.loads(line)["file"] for line in done.stdout.splitlines())
    assert sorted(tonalyx.audio_files([tmp_path])) == by_tool


def test_command_prints_json_lines_and_reports_failures(files):
    folder = files["c_major.wav"].parent
    run = subprocess.run([sys.executable, "-m", "tonalyx", "--jobs", "2", str(folder)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stderr
    results = [json.loads(line) for line in run.stdout.splitlines()]
    # The folder search keeps audio files by their names.
    assert sorted(os.path.basename(r["file"]) for r in results) == \
        ["a_minor.mp3", "c_major.wav", "damaged.mp3", "damaged.wav", "silence.wav"]
    clean = subprocess.run([sys.executable, "-m", "tonalyx", str(files["c_major.wav"])],
                           capture_output=True, text=True, timeout=120)
    assert clean.returncode == 0
    assert clean.stdout == tonalyx.analyze_file(files["c_major.wav"]).to_json() + "\n"


def test_json_lines_survive_file_names_that_are_not_unicode():
    line = tonalyx.to_json_line({"file": os.fsdecode(b"caf\xe9.wav"), "key": "C♯ minor"})
    assert json.loads(line)["file"] == os.fsdecode(b"caf\xe9.wav")
