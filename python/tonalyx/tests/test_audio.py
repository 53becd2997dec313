import copy
import errno
import logging
import math
import os
import pickle
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import tonalyx
from audio_fixtures import C_MAJOR, chord, write_mp3, write_wav
from tonalyx import DecodeError, EncodeError, Key, _library


def test_decode_gives_the_samples_in_the_library_buffer(tmp_path):
    source = np.array([[0.5, -0.25], [1.0, -1.0], [0.0, 0.125]] * 1000)
    audio = tonalyx.decode(write_wav(tmp_path / "a.wav", source, rate=22050))
    assert (audio.channels, audio.sample_rate, audio.frames) == (2, 22050, 3000)
    assert audio.duration == pytest.approx(3000 / 22050)
    samples = audio.samples
    assert samples.shape == (3000, 2) and samples.dtype == np.float32
    np.testing.assert_allclose(samples, source, atol=1 / 32768)
    view = audio.memoryview()
    assert view.format == "f" and view.shape == (3000, 2)
    assert view[1, 1] == samples[1, 1]
    # One buffer behind both, and no copy of it.
    assert np.shares_memory(samples, np.asarray(view))
    assert samples.ctypes.data == np.asarray(audio.samples).ctypes.data


def test_buffer_is_freed_once_when_the_last_view_goes(tmp_path, monkeypatch):
    library = _library.library()
    real_free = library.freeAudio
    freed = []
    monkeypatch.setattr(library, "freeAudio", lambda pointer: (freed.append(1), real_free(pointer)))
    audio = tonalyx.decode(write_wav(tmp_path / "a.wav", chord(C_MAJOR, 0.5)))
    samples, view = audio.samples[100:200], audio.memoryview()[10:20]
    expected = samples.copy()
    del audio
    assert freed == []
    np.testing.assert_array_equal(samples, expected)
    del samples
    assert freed == []
    del view
    assert freed == [1]


# (file, decode and key failure, loudness failure)
FAILURES = [
    ("missing.wav", FileNotFoundError, "file not found"),
    ("damaged.wav", DecodeError, "open wav error"),
    ("damaged.mp3", DecodeError, "open mp3 error"),
    ("notes.txt", DecodeError, "not a .wav or .mp3 file"),
]


@pytest.mark.parametrize("call", [tonalyx.decode, tonalyx.loudness, tonalyx.key])
@pytest.mark.parametrize("name, kind, message", FAILURES)
def test_failures_raise_with_the_library_message(files, call, name, kind, message):
    with pytest.raises(kind) as raised:
        call(files[name])
    error = raised.value
    if kind is FileNotFoundError:
        assert (error.errno, error.strerror, error.filename) == \
            (errno.ENOENT, message, str(files[name]))
    else:
        assert error.reason == message and error.path == str(files[name])


def test_library_messages_go_to_logging(files, caplog):
    with caplog.at_level(logging.INFO, logger="tonalyx"):
        with pytest.raises(DecodeError):
            tonalyx.decode(files["damaged.wav"])
    assert [r.getMessage() for r in caplog.records] == [f"{files['damaged.wav']}: open wav error"]


def test_paths_with_a_nul_are_refused():
    with pytest.raises(ValueError, match="null"):
        tonalyx.loudness("song.wav\0.txt")


def test_loudness_of_a_reference_tone_and_of_silence(tmp_path, files):
    # A 997 Hz sine at -20 dBFS in one channel measures about -23 LUFS, and
    # 6 dB more level reads 6 LU louder.
    quiet = write_wav(tmp_path / "quiet.wav", chord([997.0], 5, channels=1, amplitude=0.1))
    loud = write_wav(tmp_path / "loud.wav", chord([997.0], 5, channels=1, amplitude=0.2))
    assert tonalyx.loudness(quiet) == pytest.approx(-23.0, abs=0.3)
    assert tonalyx.loudness(loud) - tonalyx.loudness(quiet) == pytest.approx(6.02, abs=0.05)
    assert tonalyx.loudness(files["silence.wav"]) == -math.inf


def test_key_of_chords_and_silence(files):
    assert tonalyx.key(files["c_major.wav"]) == Key(6)
    assert tonalyx.key(files["a_minor.mp3"], max_seconds=2).name == "A minor"
    assert tonalyx.key(files["silence.wav"]) == Key.SILENCE
    with pytest.raises(ValueError):
        tonalyx.key(files["c_major.wav"], max_seconds=-1)


def test_encode_rewrites_an_mp3_and_keeps_other_files(tmp_path, files):
    song = write_mp3(tmp_path / "song.mp3", chord(C_MAJOR, 4))
    tonalyx.encode(song)
    audio = tonalyx.decode(song)
    assert (audio.channels, audio.sample_rate) == (1, 48000)

    before = files["c_major.wav"].read_bytes()
    with pytest.raises(EncodeError) as raised:
        tonalyx.encode(files["c_major.wav"])
    assert raised.value.messages == ["file not found"]
    assert "MP3" in raised.value.reason
    assert files["c_major.wav"].read_bytes() == before
    with pytest.raises(FileNotFoundError):
        tonalyx.encode(files["missing.wav"])


def test_messages_stay_with_the_thread_that_caused_them(files):
    cases = [(files[name], message) for name, _, message in FAILURES if name != "notes.txt"]
    cases.append((files["c_major.wav"], None))
    threads = 8
    start = threading.Barrier(threads)
    wrong = []

    def work(offset):
        start.wait()
        for i in range(60):
            path, expected = cases[(offset + i) % len(cases)]
            try:
                tonalyx.decode(path)
                said = None
            except FileNotFoundError as error:
                said = error.strerror
            except DecodeError as error:
                said = error.reason
            if said != expected:
                wrong.append((path, expected, said))

    workers = [threading.Thread(target=work, args=(n,)) for n in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(timeout=60)
    assert not any(worker.is_alive() for worker in workers)
    assert wrong == []


def _run_python(code, env, cwd):
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=60)


def test_library_is_found_beside_the_package_or_by_setting(tmp_path, files):
    bundle = tmp_path / "bundle"
    package = Path(tonalyx.__file__).parent
    (bundle / "tonalyx").mkdir(parents=True)
    for source in package.glob("*.py"):
        (bundle / "tonalyx" / source.name).write_bytes(source.read_bytes())
    library_path = Path(os.environ["TONALYX_LIBRARY"]).resolve()
    (bundle / "tonalyx" / "libtonalyx.so").symlink_to(library_path)
    (bundle / "tonalyx" / "libtonalyx-analysis.so.1").symlink_to(
        library_path.parent / "libtonalyx-analysis.so.1")
    env = {k: v for k, v in os.environ.items()
           if k not in ("TONALYX_LIBRARY", "TONALYX_ANALYSIS_LIBRARY", "PYTHONPATH")}
    probe = (f"import tonalyx; print(tonalyx.key({str(files['c_major.wav'])!r})); "
             f"print(tonalyx.analyze_file({str(files['c_major.wav'])!r})['key'])")

    bundled = _run_python(probe, env, bundle)
    assert bundled.returncode == 0, bundled.stderr
    assert bundled.stdout.split() == ["C", "major", "C", "major"]

    misconfigured = _run_python(probe, {**env, "TONALYX_LIBRARY": str(tmp_path / "none.so")},
                                bundle)
    assert "LibraryLoadError" in misconfigured.stderr
    assert "TONALYX_LIBRARY" in misconfigured.stderr


WITHOUT_NUMPY = """
import sys
sys.modules["numpy"] = None  # makes "import numpy" fail
import tonalyx
audio = tonalyx.decode(sys.argv[1])
view = audio.memoryview()
del audio
print(view.format, view.shape, view[1, 1])
print(tonalyx.analyze_file(sys.argv[1])["peak_dbfs"])
try:
    tonalyx.decode(sys.argv[1]).samples
except ImportError:
    print("no samples without NumPy")
"""


def test_memoryview_and_analysis_work_without_numpy(tmp_path):
    source = np.array([[0.5, -0.25], [0.75, -1.0]] * 10)
    path = write_wav(tmp_path / "a.wav", source)
    run = subprocess.run([sys.executable, "-c", WITHOUT_NUMPY, str(path)], capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    view_line, peak_line, last = run.stdout.splitlines()
    assert view_line == f"f (20, 2) {tonalyx.decode(path).samples[1, 1]}"
    assert float(peak_line) == tonalyx.analyze_file(path)["peak_dbfs"]
    assert last == "no samples without NumPy"


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, pickle.dumps])
def test_decoded_audio_refuses_copies_that_would_share_the_buffer(tmp_path, duplicate):
    audio = tonalyx.decode(write_wav(tmp_path / "a.wav", chord(C_MAJOR, 0.1)))
    # A shallow copy of DecodedAudio only shares the owner, which is safe.
    owners = [audio.samples.base] if duplicate is copy.copy else [audio, audio.samples.base]
    for owner in owners:
        with pytest.raises(TypeError, match="cannot be copied"):
            duplicate(owner)
    # Copies of the samples themselves are ordinary arrays.
    np.testing.assert_array_equal(copy.deepcopy(audio.samples), audio.samples)
