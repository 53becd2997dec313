"""The tag command in the workflows of a real library: albums named in part,
through links or resumed; modification times; interrupted runs."""
import json
import os
import random
import shutil
import signal
import stat
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from test_tag_command import (MAKE_ALBUM, TONALYX, audio_payload, make_album, read_tags,
                              snapshot, tag_json, tonalyx)


def run_tag(*arguments, expect=0):
    done = subprocess.run([TONALYX, "tag", *map(str, arguments)], capture_output=True, text=True)
    assert done.returncode == expect, done.stderr + done.stdout
    return done


def statuses(stdout):
    entries = [json.loads(line) for line in stdout.splitlines()]
    return {Path(entry["file"]).name: entry["status"] for entry in entries}


def album_gains(files):
    return {read_tags(p).get("REPLAYGAIN_ALBUM_GAIN") for p in files}


def test_a_file_named_alone_or_through_a_link_gets_its_whole_albums_gain(tmp_path):
    files = make_album(tmp_path / "album", 3, "mp3", "flac")
    done = run_tag("--json", files[0])
    # The other files were measured and tagged with it, and the run says so.
    assert statuses(done.stdout) == {p.name: "tagged" for p in files}
    assert "also tagging its 2 other files" in done.stderr
    (gain,) = album_gains(files)
    assert gain is not None

    # The whole album agrees: nothing to change.
    assert set(statuses(run_tag("--json", tmp_path / "album").stdout).values()) == {"unchanged"}

    # A link elsewhere belongs to the album of the file it leads to.
    (tmp_path / "playlist").mkdir()
    link = tmp_path / "playlist" / "favourite.flac"
    link.symlink_to(files[1])
    before = snapshot(files)
    done = run_tag("--json", link)
    assert sorted(statuses(done.stdout).values()) == ["unchanged"] * 3
    assert snapshot(files) == before
    assert [p.name for p in (tmp_path / "playlist").iterdir()] == ["favourite.flac"]


def test_an_album_with_a_file_that_cannot_be_measured_gets_track_values_only(tmp_path):
    files = make_album(tmp_path / "album", 2, "flac")
    broken = tmp_path / "album" / "03.flac"
    broken.write_bytes(b"fLaC" + b"\0" * 100)
    done = run_tag("--json", files[0], expect=1)
    assert statuses(done.stdout) == {"01.flac": "tagged", "02.flac": "tagged",
                                      "03.flac": "failed"}
    assert "album gain not written, 1 of its 3 files could not be measured" in done.stderr
    for path in files:
        tags = read_tags(path)
        assert "REPLAYGAIN_TRACK_GAIN" in tags and "REPLAYGAIN_ALBUM_GAIN" not in tags


def test_resume_skips_unchanged_albums_and_redoes_an_album_changed_in_part(tmp_path):
    first = make_album(tmp_path / "first", 2, "mp3")
    second = make_album(tmp_path / "second", 3, "flac")
    # Files measured by analyze are not files tagged.
    measured = tmp_path / "measured.jsonl"
    measured.write_text(tonalyx("analyze", "--json", tmp_path / "first"))
    done = run_tag("--json", "--resume", measured, tmp_path / "first")
    assert set(statuses(done.stdout).values()) == {"tagged"}
    earlier = tmp_path / "earlier.jsonl"
    earlier.write_text(run_tag("--json", tmp_path / "first", tmp_path / "second").stdout)
    (gain,) = album_gains(second)

    # One file of the second album changed since: its whole album is measured
    # again, never the changed file alone; the first album is not measured.
    os.utime(second[0], ns=(1_500_000_000_000_000_000,) * 2)
    before = snapshot(first)
    done = run_tag("--json", "--resume", earlier, tmp_path / "first", tmp_path / "second")
    assert statuses(done.stdout) == {"01.mp3": "skipped", "02.mp3": "skipped",
                                      "01.flac": "unchanged", "02.flac": "unchanged",
                                      "03.flac": "unchanged"}
    assert album_gains(second) == {gain}
    assert snapshot(first) == before
    assert "2 skipped" in done.stderr.splitlines()[-1]


def test_the_modification_time_changes_unless_asked_to_be_kept(tmp_path):
    old = 1_500_000_000_000_000_000
    for option, kept in [([], False), (["--preserve-mtime"], True)]:
        folder = tmp_path / ("kept" if kept else "changed")
        files = make_album(folder, 2, "mp3", "ogg")
        for path in files:
            os.utime(path, ns=(old, old))
        run_tag(*option, folder)
        for path in files:
            assert (path.stat().st_mtime_ns == old) == kept, (option, path.name)
            assert "REPLAYGAIN_TRACK_GAIN" in read_tags(path)


def test_the_summary_line_counts_the_files(tmp_path):
    make_album(tmp_path / "album", 2, "flac")
    last = run_tag(tmp_path / "album").stderr.splitlines()[-1]
    assert last.startswith("tonalyx: 2 tagged, 0 unchanged, 0 skipped, 0 failed in ")
    last = run_tag(tmp_path / "album").stderr.splitlines()[-1]
    assert last.startswith("tonalyx: 0 tagged, 2 unchanged, 0 skipped, 0 failed in ")


def test_a_silent_track_gets_no_gain_at_all(tmp_path):
    files = make_album(tmp_path / "album", 1, "flac")
    silent = tmp_path / "album" / "02.wav"
    # 2 s of digital silence, 16-bit stereo at 44.1 kHz.
    frames = 2 * 44100
    data = b"\0" * (frames * 4)
    header = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " +
              (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (2).to_bytes(2, "little") +
              (44100).to_bytes(4, "little") + (44100 * 4).to_bytes(4, "little") +
              (4).to_bytes(2, "little") + (16).to_bytes(2, "little") + b"data" +
              len(data).to_bytes(4, "little"))
    silent.write_bytes(header + data)
    run_tag(tmp_path / "album")
    assert "REPLAYGAIN_ALBUM_GAIN" in read_tags(files[0])
    tags = read_tags(silent)
    assert not any(name.startswith("REPLAYGAIN_") and "GAIN" in name for name in tags)


def test_ctrl_c_keeps_the_albums_written_and_the_next_run_goes_on(tmp_path):
    first = make_album(tmp_path / "a-first", 2, "mp3")
    second = make_album(tmp_path / "b-second", 40, "flac")
    untagged = snapshot(second)
    run = subprocess.Popen([TONALYX, "tag", "--json", "--jobs", "1", tmp_path / "a-first",
                            tmp_path / "b-second"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    # The first album is written before the second is measured.
    lines = [run.stdout.readline(), run.stdout.readline()]
    run.send_signal(signal.SIGINT)
    rest, errors = run.communicate(timeout=60)
    assert run.returncode == 130, errors
    assert "interrupted" in errors.splitlines()[-1]
    output = "".join(lines) + rest
    assert statuses("".join(lines)) == {"01.mp3": "tagged", "02.mp3": "tagged"}
    for path in first:
        assert "REPLAYGAIN_ALBUM_GAIN" in read_tags(path)
    # Each file of the second album is as it was or fully tagged.
    for path in second:
        if path.read_bytes() != untagged[path.name][2]:
            assert {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_ALBUM_GAIN"} <= set(read_tags(path))
    assert not [p for p in tmp_path.rglob(".*")], "temporary files left"

    # The next run, resuming from this one's output, does not measure the
    # first album again and completes the second.
    earlier = tmp_path / "earlier.jsonl"
    earlier.write_text(output)
    done = run_tag("--json", "--resume", earlier, tmp_path / "a-first", tmp_path / "b-second")
    after = statuses(done.stdout)
    assert after["01.mp3"] == after["02.mp3"] == "skipped"
    assert {after[p.name] for p in second} <= {"tagged", "unchanged"}
    assert len(album_gains(second)) == 1 and None not in album_gains(second)


def ape_items(path):
    import mutagen.apev2
    try:
        return {key.upper(): str(value) for key, value in mutagen.apev2.APEv2(path).items()}
    except mutagen.apev2.APENoHeaderError:
        return {}


def test_stale_twins_go_the_id3_version_stays_and_strip_removes_what_tag_wrote(tmp_path):
    import mutagen.apev2
    import mutagen.id3
    mp3, flac = make_album(tmp_path / "album", 2, "mp3", "flac")
    twins = mutagen.apev2.APEv2()
    twins["REPLAYGAIN_TRACK_GAIN"] = "+7.77 dB"
    twins["Title"] = "kept"
    twins.save(mp3)
    id3 = mutagen.id3.ID3()
    id3.add(mutagen.id3.TIT2(encoding=1, text="First light"))
    id3.save(mp3, v2_version=3)
    audio_before = audio_payload(mp3)[:-200]  # the APEv2 tag at the end changes

    shown = tonalyx("tags", mp3)
    assert "APEv2 REPLAYGAIN_TRACK_GAIN=+7.77 dB" in shown
    assert "APEv2 REPLAYGAIN_TRACK_GAIN: +7.77 dB -> (none)" in tonalyx("tag", "--dry-run", mp3)
    run_tag(mp3)
    assert ape_items(mp3) == {"TITLE": "kept"}
    assert mutagen.id3.ID3(mp3).version == (2, 3, 0)
    assert read_tags(mp3)["TITLE"] == "First light"
    assert audio_payload(mp3).startswith(audio_before)
    listed = json.loads(tonalyx("tags", "--json", mp3))
    assert listed["tags"]["REPLAYGAIN_TRACK_GAIN"] == read_tags(mp3)["REPLAYGAIN_TRACK_GAIN"]
    assert listed["apev2_tags"] == {}

    # --strip takes out every gain and key field, and nothing else.
    twins = mutagen.apev2.APEv2(mp3)
    twins["REPLAYGAIN_ALBUM_GAIN"] = "+1.00 dB"
    twins.save(mp3)
    done = run_tag("--strip", mp3, flac)
    assert done.stderr.splitlines()[-1].startswith("tonalyx: 2 stripped, 0 unchanged")
    for path in (mp3, flac):
        assert not json.loads(tonalyx("tags", "--json", path))["tags"], path.name
    assert ape_items(mp3) == {"TITLE": "kept"}
    assert read_tags(mp3)["TITLE"] == "First light"
    assert mutagen.id3.ID3(mp3).version == (2, 3, 0)
    assert run_tag("--strip", mp3).stdout.startswith("unchanged")


def test_a_replaced_file_keeps_its_group_mode_and_extended_attributes(tmp_path):
    (path,) = make_album(tmp_path / "album", 1, "flac")
    try:
        os.setxattr(path, "user.rating", b"5")
    except OSError:
        pytest.skip("this file system keeps no user extended attributes")
    if os.geteuid() == 0:
        os.chown(path, 0, 65534)
    os.chmod(path, 0o664)
    group = path.stat().st_gid
    run_tag(path)
    status = path.stat()
    assert "REPLAYGAIN_TRACK_GAIN" in read_tags(path)
    assert os.getxattr(path, "user.rating") == b"5"
    assert (status.st_gid, stat.S_IMODE(status.st_mode)) == (group, 0o664)


@pytest.mark.parametrize("reference", [[], ["--reference-lufs", "-14"]])
def test_a_hard_linked_file_is_tagged_under_every_name(tmp_path, reference):
    # Without a tag yet, the file grows (rewritten whole in place); tagged
    # again, the new tags fit where the old ones were.
    (path,) = make_album(tmp_path / "album", 1, "mp3", seconds=30)
    other = tmp_path / "other-name.mp3"
    os.link(path, other)
    if reference:
        run_tag(path)
    before = audio_payload(path)
    run_tag(*reference, path)
    assert os.path.samefile(path, other) and path.stat().st_nlink == 2
    expected = "-14.00 LUFS" if reference else "-18.00 LUFS"
    assert read_tags(other)["REPLAYGAIN_REFERENCE_LOUDNESS"] == expected
    assert audio_payload(other) == before
    assert sorted(p.name for p in path.parent.iterdir()) == [path.name]


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as a second user")
def test_a_file_of_another_user_is_refused_rather_than_taken_over(tmp_path):
    # The folder and file are writable by the group; the tagging user is in
    # it but may not give a file away.
    folder = Path(tempfile.mkdtemp(prefix="tag-owner-"))
    try:
        os.chmod(folder, 0o777)
        (path,) = make_album(folder / "album", 1, "flac")
        os.chmod(folder / "album", 0o777)
        os.chown(path, 0, 65534)
        os.chmod(path, 0o664)
        before = path.read_bytes()

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        done = subprocess.run([TONALYX, "tag", path], capture_output=True, text=True,
                              preexec_fn=as_nobody)
        assert done.returncode == 1, done.stdout + done.stderr
        assert "cannot keep the file's owner and group" in done.stdout
        assert path.read_bytes() == before
        assert (path.stat().st_uid, path.stat().st_gid) == (0, 65534)
        assert sorted(p.name for p in path.parent.iterdir()) == [path.name]
    finally:
        shutil.rmtree(folder)


def test_kills_at_random_moments_leave_every_file_old_or_fully_tagged(tmp_path):
    formats = ["mp3", "flac", "ogg", "opus", "wav", "aiff"]
    pristine = {p.name: p.read_bytes() for p in make_album(tmp_path / "pristine", 6, *formats)}
    payloads = {name: audio_payload(tmp_path / "pristine" / name) for name in pristine}
    folder = tmp_path / "album"
    folder.mkdir()

    def restore():
        for name, data in pristine.items():
            (folder / name).write_bytes(data)

    restore()
    started = time.monotonic()
    run_tag(folder)
    whole_run = time.monotonic() - started
    generator = random.Random(24)
    for trial in range(30):
        restore()
        run = subprocess.Popen([TONALYX, "tag", "--jobs", "2", folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(generator.uniform(0, whole_run))
        run.kill()
        run.wait()
        for name, data in pristine.items():
            path = folder / name
            assert audio_payload(path) == payloads[name], (trial, name)
            if path.read_bytes() != data:
                tags = read_tags(path)
                gain = "R128_TRACK_GAIN" if name.endswith(".opus") else "REPLAYGAIN_TRACK_GAIN"
                assert gain in tags and "INITIALKEY" in tags, (trial, name)
        run_tag(folder)
        assert sorted(p.name for p in folder.iterdir()) == sorted(pristine), trial


def test_analyze_write_tags_on_part_of_an_album_writes_no_album_values(tmp_path):
    files = make_album(tmp_path / "album", 3, "flac")
    done = subprocess.run([TONALYX, "analyze", "--write-tags", files[0]], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert "2 of its files were not measured in this run" in done.stderr
    tags = read_tags(files[0])
    assert "REPLAYGAIN_TRACK_GAIN" in tags and "REPLAYGAIN_ALBUM_GAIN" not in tags
    assert read_tags(files[1]) == {}
