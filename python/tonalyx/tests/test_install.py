"""The package as installed by CMake and by pip, each in a fresh interpreter."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from audio_fixtures import C_MAJOR, chord, write_wav

PROJECT = Path(__file__).resolve().parents[1]
# Prints the key of a file and the library that found it.
PROBE = ("import sys, tonalyx, tonalyx._library as l, tonalyx._engine as e; "
         "print(tonalyx.key(sys.argv[1])); print(l.library()._name); "
         "print(tonalyx.analyze_file(sys.argv[1])['key']); print(e.engine()._name)")


def run_probe(site_dir, audio, **env):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("TONALYX_LIBRARY", "TONALYX_ANALYSIS_LIBRARY", "PYTHONPATH")}
    return subprocess.run([sys.executable, "-c", PROBE, str(audio)], cwd=site_dir,
                          env={**clean, "PYTHONPATH": str(site_dir), **env},
                          capture_output=True, text=True, timeout=60)


def test_cmake_install_finds_the_library_it_installed(tmp_path):
    build = os.environ.get("TONALYX_BUILD_DIR")
    if not build:
        pytest.skip("TONALYX_BUILD_DIR names no build folder to install from")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    [package] = prefix.glob("**/tonalyx/__init__.py")
    audio = write_wav(tmp_path / "c.wav", chord(C_MAJOR, 3))
    probe = run_probe(package.parent.parent, audio)
    assert probe.returncode == 0, probe.stderr
    key, library, engine_key, engine = probe.stdout.splitlines()
    assert key == engine_key == "C major"
    assert Path(library).resolve().is_relative_to(prefix.resolve())
    assert Path(engine).resolve().is_relative_to(prefix.resolve())


def test_pip_installs_offline(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(PROJECT, source, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__"))
    target = tmp_path / "site"
    pip = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index",
                          "--no-build-isolation", "--target", str(target), str(source)],
                         capture_output=True, text=True, timeout=300)
    assert pip.returncode == 0, pip.stderr
    audio = write_wav(tmp_path / "c.wav", chord(C_MAJOR, 3))
    probe = run_probe(target, audio, TONALYX_LIBRARY=os.environ["TONALYX_LIBRARY"])
    assert probe.returncode == 0, probe.stderr
    lines = probe.stdout.splitlines()
    assert lines[0] == lines[2] == "C major"
    # Found beside the library that TONALYX_LIBRARY names.
    assert Path(lines[3]).parent == Path(os.environ["TONALYX_LIBRARY"]).parent
