"""The engine's results against the tool's: the same fields, order, values and error texts."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import tonalyx
from audio_fixtures import A_MINOR, C_MAJOR, RATE, chord, write_mp3, write_wav

# What ffmpeg writes each compressed format with.
ENCODERS = {".flac": ["-c:a", "flac"], ".ogg": ["-c:a", "libvorbis", "-q:a", "4"],
            ".opus": ["-c:a", "libopus", "-b:a", "96k"]}


def tool() -> str:
    configured = os.environ.get("TONALYX")
    if configured:
        return configured
    build = os.environ.get("TONALYX_BUILD_DIR")
    if build and (Path(build) / "tools/tonalyx/tonalyx").exists():
        return str(Path(build) / "tools/tonalyx/tonalyx")
    pytest.fail("set TONALYX (the tool) or TONALYX_BUILD_DIR to compare with the tool")


def encode(source: Path, target: Path) -> Path:
    subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-i", str(source),
                    *ENCODERS[target.suffix], str(target)], check=True, timeout=60)
    return target


@pytest.fixture(scope="module")
def corpus(tmp_path_factory) -> Path:
    """Every format the engine reads, silence, mono and 5.1, and files that fail."""
    folder = tmp_path_factory.mktemp("corpus")
    source = write_wav(folder / "chord.wav", chord(C_MAJOR, 4))
    write_mp3(folder / "minor.mp3", chord(A_MINOR, 4))
    for suffix in ENCODERS:
        encode(source, folder / f"chord{suffix}")
    write_wav(folder / "silence.wav", np.zeros((RATE, 2)))
    write_wav(folder / "short mono é.wav", chord(A_MINOR, 0.3, channels=1))
    write_wav(folder / "surround.wav", chord(C_MAJOR, 2, channels=6))
    (folder / "empty.wav").write_bytes(b"")
    (folder / "notes.txt").write_bytes(b"not audio at all" * 8)
    truncated = source.read_bytes()
    (folder / "truncated.wav").write_bytes(truncated[: len(truncated) // 3])
    (folder / "junk.mp3").write_bytes(bytes(range(256)) * 4)
    (folder / "a folder.wav").mkdir()
    return folder


def paths_of(corpus: Path) -> list:
    # A folder given to the tool is searched, so it is left out here.
    return sorted(str(p) for p in corpus.iterdir() if p.is_file()) + [str(corpus / "missing.flac")]


def tool_lines(paths: list) -> dict:
    done = subprocess.run([tool(), "analyze", "--json", "--jobs", "2", *paths],
                          capture_output=True, text=True, timeout=120)
    lines = [line for line in done.stdout.splitlines() if line]
    return {json.loads(line)["file"]: line for line in lines}


def test_results_are_the_tools_lines(corpus):
    paths = paths_of(corpus)
    expected = tool_lines(paths)
    results = {r["file"]: r for r in tonalyx.analyze(paths, jobs=2)}
    assert sorted(results) == sorted(expected) == sorted(paths)
    for path in paths:
        # The same text: names, order, every number to the tool's 9 digits,
        # and the same error texts.
        assert results[path].to_json() == expected[path], path
    measured = [r for r in results.values() if r.ok]
    assert {r["file"].rsplit(".", 1)[1] for r in measured} == {"wav", "mp3", "flac", "ogg",
                                                                  "opus"}
    for result in measured:
        assert tuple(k for k in result if k not in ("size_bytes", "mtime_ns")) == tonalyx.FIELDS
        assert result["size_bytes"] == os.stat(result["file"]).st_size
    assert results[str(corpus / "chord.flac")]["key"] == "C major"
    assert results[str(corpus / "missing.flac")] == {"file": str(corpus / "missing.flac"),
                                                      "error": "file not found"}
    folder = tonalyx.analyze_file(corpus / "a folder.wav")
    assert folder["error"] == "is a folder"


def test_a_name_that_is_not_utf8_is_marked_as_the_tool_marks_it(tmp_path):
    name = os.fsencode(tmp_path) + b"/caf\xe9.wav"
    write_wav(Path(os.fsdecode(name)), chord(C_MAJOR, 1))
    done = subprocess.run([tool(), "analyze", "--json", name], capture_output=True, timeout=60)
    [result] = tonalyx.analyze([name], jobs=1)
    assert result["file_surrogateescape"] is True
    assert result.to_json() == done.stdout.decode("utf-8").strip()


@pytest.mark.parametrize("dtype, order, scale", [
    ("float32", "C", 1.0), ("float32", "F", 1.0), ("float64", "C", 1.0),
    ("float64", "F", 1.0), ("int16", "C", 32767.0), ("int16", "F", 32767.0)])
def test_measure_gives_the_files_figures(tmp_path, dtype, order, scale):
    samples = chord(A_MINOR, 3)
    path = write_wav(tmp_path / "a.wav", samples)
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("int16")
    array = np.asarray(pcm if dtype == "int16" else pcm / 32768.0, dtype=dtype, order=order)
    measured = tonalyx.measure(array, RATE)
    from_file = tonalyx.analyze_file(path)
    for name in ("channels", "sample_rate", "frames", "key", "key_code"):
        assert measured[name] == from_file[name]
    for name in ("loudness_lufs", "true_peak", "loudness_range_lu", "max_momentary_lufs"):
        assert measured[name] == pytest.approx(from_file[name], rel=1e-6, abs=1e-6)


def test_measure_reads_c_ordered_float32_in_place_and_refuses_what_it_cannot_read():
    samples = np.ascontiguousarray(chord(C_MAJOR, 1), dtype=np.float32)
    before = samples.copy()
    assert tonalyx.measure(samples, RATE)["channels"] == 2
    assert tonalyx.measure(samples[:, 0], RATE)["channels"] == 1
    np.testing.assert_array_equal(samples, before)
    with pytest.raises(TypeError, match="float32, float64 or int16"):
        tonalyx.measure(samples.astype(np.int32), RATE)
    with pytest.raises(ValueError, match="frames × channels"):
        tonalyx.measure(samples.reshape(1, -1, 2), RATE)
    with pytest.raises(ValueError, match="sample_rate"):
        tonalyx.measure(samples, 0)


def test_album_gates_tracks_together_also_after_pickling(tmp_path):
    import pickle

    loud = write_wav(tmp_path / "loud.wav", chord(C_MAJOR, 3, amplitude=0.8))
    quiet = write_wav(tmp_path / "quiet.wav", chord(C_MAJOR, 3, amplitude=0.3))
    faint = write_wav(tmp_path / "faint.wav", chord(C_MAJOR, 3, amplitude=0.05))
    tracks = [pickle.loads(pickle.dumps(r)) for r in tonalyx.analyze([loud, quiet], jobs=2)]
    album = tonalyx.album(tracks)
    assert album.tracks == 2
    # Gated together: between the two, and nearer the louder (energy adds).
    louder, softer = sorted((t["loudness_lufs"] for t in tracks), reverse=True)
    assert softer < album.loudness_lufs < louder
    assert album.loudness_lufs > (louder + softer) / 2
    assert album.peak == max(t["true_peak"] for t in tracks)
    # A track 24 dB below the other falls under the relative gate: the
    # album is the loud track's loudness.
    loud_alone = tonalyx.album(t for t in tracks if t["file"] == str(loud)).loudness_lufs
    with_faint = tonalyx.album([tonalyx.analyze_file(loud), tonalyx.analyze_file(faint)])
    assert with_faint.loudness_lufs == pytest.approx(loud_alone, abs=1e-9)
    # One track alone is that track.
    assert tonalyx.album(tracks[:1]).loudness_lufs == pytest.approx(tracks[0]["loudness_lufs"])
    with pytest.raises(ValueError, match="not a measured track"):
        tonalyx.album([tonalyx.analyze_file(tmp_path / "missing.wav")])


def test_results_become_a_dataframe_with_the_tools_columns(corpus):
    paths = [str(corpus / name) for name in ("chord.flac", "silence.wav", "empty.wav")]
    results = list(tonalyx.analyze(paths, jobs=1))
    frame = tonalyx.to_dataframe(results).set_index("file")
    assert list(frame.columns[:3]) == ["file_surrogateescape", "size_bytes", "mtime_ns"]
    assert frame.columns[-1] == "error"
    assert str(frame["frames"].dtype) == "Int64"
    flac = frame.loc[str(corpus / "chord.flac")]
    by_name = {r["file"]: r for r in results}
    assert flac["loudness_lufs"] == by_name[str(corpus / "chord.flac")]["loudness_lufs"]
    assert flac["key"] == "C major"
    assert frame.loc[str(corpus / "empty.wav"), "error"] == "empty"
    # Results come in order of completion: rows are looked up by file.
    assert frame.loc[paths, "channels"].isna().tolist() == [False, False, True]
    # Lines the tool wrote read back into the same frame.
    from_tool = [json.loads(line) for line in tool_lines(paths).values()]
    import pandas.testing
    pandas.testing.assert_frame_equal(tonalyx.to_dataframe(from_tool).set_index("file").loc[paths],
                                      frame.loc[paths], check_exact=False, rtol=1e-8)
