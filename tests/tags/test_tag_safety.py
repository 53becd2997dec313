"""`tonalyx tag` when things go wrong, end to end: a full disk (a file-size
limit, a small full tmpfs, writes failed by the fault shim), a file replaced
after it was measured, runs killed or interrupted while writing, and an ID3v2
header that announces a footer that is not there. Whatever happens, a file is
either tagged with its audio intact or left byte-identical with the reason
given, and no copy stays behind."""
import fcntl
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
from pathlib import Path

import mutagen.id3
import pytest

from test_tag_command import ALL_FORMATS, audio_payload, make_album

TONALYX = os.environ["TONALYX"]
# Empty when the shim cannot work (sanitizer builds intercept the same calls).
FAULT_SHIM = os.environ.get("FAULT_SHIM", "")
needs_shim = pytest.mark.skipif(not FAULT_SHIM, reason="no fault shim in this build")


def leftovers(folder):
    return sorted(p.name for p in folder.iterdir() if ".tonalyx-new." in p.name)


def run_tag(*arguments, env=None, preexec_fn=None):
    environment = dict(os.environ, **(env or {}))
    return subprocess.run([TONALYX, "tag", "--json", *map(str, arguments)], capture_output=True,
                          text=True, env=environment, preexec_fn=preexec_fn, timeout=120)


def entry_of(done):
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    assert len(lines) == 1, done.stdout + done.stderr
    return lines[0]


def shim_env(**settings):
    env = {"LD_PRELOAD": FAULT_SHIM}
    env.update({"TONALYX_FAULT_" + name: str(value) for name, value in settings.items()})
    return env


def one_file(tmp_path, suffix):
    (path,) = make_album(tmp_path / "album", 1, suffix)
    return path, path.read_bytes()


def expect_failed_and_untouched(done, path, original, reason):
    entry = entry_of(done)
    assert done.returncode == 1, done.stderr
    assert entry["status"] == "failed"
    assert reason in entry["error"], entry["error"]
    assert path.read_bytes() == original
    assert leftovers(path.parent) == []


def expect_tagged_intact(done, path, original):
    assert done.returncode == 0, done.stdout + done.stderr
    assert entry_of(done)["status"] == "tagged"
    scratch = path.with_name("reference" + path.suffix)
    scratch.write_bytes(original)
    try:
        assert audio_payload(path) == audio_payload(scratch)
    finally:
        scratch.unlink()
    assert leftovers(path.parent) == []


@pytest.mark.parametrize("suffix", ALL_FORMATS)
def test_a_file_size_limit_fails_the_write_and_says_why(tmp_path, suffix):
    path, original = one_file(tmp_path, suffix)
    size = len(original)
    failures = []
    # The copy cut short; the copy whole but no room for the tags.
    for limit in (size // 2, size, size + 64):
        def limited(limit=limit):
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        done = run_tag(path, preexec_fn=limited)
        if entry_of(done)["status"] == "tagged":
            # Only when the tags fit the limit.
            assert path.stat().st_size <= limit
            expect_tagged_intact(done, path, original)
            path.write_bytes(original)
        else:
            failures.append(limit)
            expect_failed_and_untouched(done, path, original, "file too large")
    assert size // 2 in failures


def can_mount_tmpfs():
    if shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k t /mnt"],
                           capture_output=True)
    return probe.returncode == 0


# Inside a private mount namespace: a small tmpfs with `free` bytes left
# after the file is copied in, the tag command on it, and what became of it.
FULL_DISK_RUN = r"""
import json, os, subprocess, sys
tonalyx, source, folder, free = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", folder], check=True)
target = os.path.join(folder, os.path.basename(source))
with open(source, "rb") as f:
    original = f.read()
with open(target, "wb") as f:
    f.write(original)
status = os.statvfs(folder)
filler = status.f_bavail * status.f_frsize - free
with open(os.path.join(folder, "filler"), "wb") as f:
    f.write(b"\0" * filler)
done = subprocess.run([tonalyx, "tag", "--json", target], capture_output=True, text=True)
with open(target, "rb") as f:
    after = f.read()
print(json.dumps({"status": done.returncode, "stdout": done.stdout, "stderr": done.stderr,
                  "untouched": after == original, "after": after.hex(),
                  "files": sorted(os.listdir(folder))}))
"""


@pytest.mark.skipif(not can_mount_tmpfs(), reason="cannot mount a tmpfs in a user namespace here")
@pytest.mark.parametrize("suffix", ALL_FORMATS)
def test_a_full_file_system_fails_the_write_with_no_space_left(tmp_path, suffix):
    path, original = one_file(tmp_path, suffix)
    page = 4096
    pages = -(-len(original) // page)
    failures = 0
    # Free space for half the copy, a page short of the original's size, just
    # the original's pages, one more (a tagged file may be smaller or larger).
    for free in ((pages // 2) * page, (pages - 1) * page, pages * page, (pages + 1) * page):
        mount_point = tmp_path / f"mnt{free}"
        mount_point.mkdir()
        done = subprocess.run(
            ["unshare", "-rm", sys.executable, "-c", FULL_DISK_RUN, TONALYX, str(path),
             str(mount_point), str(free)], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        result = json.loads(done.stdout)
        entry = json.loads(result["stdout"])
        assert sorted(result["files"]) == sorted(["filler", path.name]), result["files"]
        if entry["status"] == "tagged":
            assert result["status"] == 0
            tagged = tmp_path / ("tagged" + path.suffix)
            tagged.write_bytes(bytes.fromhex(result["after"]))
            assert audio_payload(tagged) == audio_payload(path)
        else:
            failures += 1
            assert result["status"] == 1, result["stderr"]
            assert entry["status"] == "failed"
            assert "no space left on device" in entry["error"], entry["error"]
            assert result["untouched"]
    assert failures >= 1


@needs_shim
@pytest.mark.parametrize("suffix", ALL_FORMATS)
def test_writes_failing_in_the_command_leave_the_file_and_say_no_space_left(tmp_path, suffix):
    path, original = one_file(tmp_path, suffix)
    # Bytes written to the disk: the tagged file's content is made in memory.
    for budget in (0, 1000, len(original) // 2, len(original) * 9 // 10):
        done = run_tag(path, env=shim_env(BYTES=budget))
        expect_failed_and_untouched(done, path, original, "no space left on device")
        assert "tagged" not in done.stdout


@needs_shim
def test_a_file_replaced_after_it_was_measured_is_not_tagged(tmp_path):
    (loud,) = make_album(tmp_path / "album", 1, "wav")
    quiet_album = make_album(tmp_path / "other", 3, "wav")
    replacement = quiet_album[2]
    new_content = replacement.read_bytes()
    # The swap happens once the tag writer opens the measured file to write it.
    done = run_tag(loud, env=shim_env(REPLACE=f"{os.path.realpath(loud)}:{replacement}"))
    expect_failed_and_untouched(done, loud, new_content, "the file changed after it was measured")
    assert entry_of(done)["error"] == "the file changed after it was measured"
    # Measured again, it is tagged with its own values.
    done = run_tag(loud)
    expect_tagged_intact(done, loud, new_content)


@needs_shim
@pytest.mark.parametrize("suffix", ALL_FORMATS)
def test_a_copy_left_by_a_killed_run_is_removed_by_the_next_run(tmp_path, suffix):
    path, original = one_file(tmp_path, suffix)
    killed = run_tag(path, env=shim_env(SIGNAL_AT=len(original) // 2, SIGNAL=int(signal.SIGKILL)))
    assert killed.returncode == -signal.SIGKILL
    assert path.read_bytes() == original
    (left,) = leftovers(path.parent)
    assert left.startswith("." + path.name + ".tonalyx-new.")

    done = run_tag(path)
    assert "removed a copy left by an interrupted tag write" in done.stderr
    assert left in done.stderr
    expect_tagged_intact(done, path, original)


def test_a_copy_a_running_tag_holds_is_left_alone(tmp_path):
    path, original = one_file(tmp_path, "flac")
    live = path.parent / ("." + path.name + ".tonalyx-new.Live01")
    live.write_bytes(original)
    with live.open("rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        done = run_tag(path)
        assert done.returncode == 0, done.stderr
        assert live.exists()
    # Once nobody holds it, it is a leftover.
    run_tag("--dry-run", path)
    assert live.exists(), "a dry run writes nothing, and removes nothing"
    run_tag(path)
    assert not live.exists()


@needs_shim
@pytest.mark.parametrize("suffix", ALL_FORMATS)
def test_ctrl_c_while_writing_removes_the_copy_and_leaves_the_file(tmp_path, suffix):
    path, original = one_file(tmp_path, suffix)
    # Early and late while the tagged copy is written to the disk.
    for at in (len(original) // 4, len(original) * 3 // 4):
        done = run_tag(path, env=shim_env(SIGNAL_AT=at))
        assert done.returncode == 130, done.stdout + done.stderr
        assert "interrupted" in done.stderr
        entry = entry_of(done)
        assert entry["status"] == "failed" and entry["error"] == "interrupted"
        assert path.read_bytes() == original
        assert leftovers(path.parent) == []


@needs_shim
def test_a_second_ctrl_c_ends_the_run_at_once_and_still_removes_the_copy(tmp_path):
    path, original = one_file(tmp_path, "mp3")
    done = run_tag(path, env=shim_env(SIGNAL_AT=len(original) + 10, SIGNAL_COUNT=2))
    assert done.returncode == -signal.SIGINT
    assert path.read_bytes() == original
    assert leftovers(path.parent) == []


def test_an_id3v2_header_announcing_a_missing_footer_loses_no_audio(tmp_path):
    (path,) = make_album(tmp_path / "album", 1, "mp3")
    tags = mutagen.id3.ID3()
    tags.add(mutagen.id3.TIT2(encoding=3, text="First light"))
    tags.save(path, v2_version=4)
    data = bytearray(path.read_bytes())
    assert data[:3] == b"ID3" and data[5] & 0x10 == 0
    data[5] |= 0x10  # a footer announced, none written
    path.write_bytes(bytes(data))
    audio_before = audio_payload(path)
    # The first frame header is where the tag really ends.
    assert audio_before[0] == 0xFF and audio_before[1] & 0xE0 == 0xE0

    done = run_tag(path)
    assert entry_of(done)["status"] == "tagged"
    assert audio_payload(path) == audio_before
    assert mutagen.id3.ID3(path)["TIT2"].text == ["First light"]
