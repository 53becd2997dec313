"""`tonalyx tag` writing in place: when the new tags fit where the old ones
were (ID3v2 or FLAC padding, a tag of the same size), only the changed bytes
are overwritten, under a journal that the next run replays. Killed at random
moments, failing for want of space, run by another user of the file's group:
each file ends old or fully tagged, keeps its inode and what hangs on it,
and a run with nothing to change writes nothing."""
import os
import random
import shutil
import stat
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from test_tag_command import ALL_FORMATS, TONALYX, audio_payload, make_album, read_tags
from test_tag_formats import FORMATS as FFMPEG_KINDS
from test_tag_formats import audio_packets, make_track

FAULT_SHIM = os.environ.get("FAULT_SHIM", "")
needs_shim = pytest.mark.skipif(not FAULT_SHIM, reason="no fault shim in this build")
# Formats whose tags have room to change in place (an Ogg comment header gets
# its room at the first tagging: see the Ogg test below).
PADDED_FORMATS = ["mp3", "flac", "wav", "aiff"]
# Formats only FFmpeg reads, made by the ffmpeg command (mpcenc for
# Musepack). Their tags fit when the values keep their width: at about
# -10 LUFS the gains stay single negative figures whatever the reference.
FFMPEG_FORMATS = ["aac", "alac", "wavpack", "wma", "musepack"]
FFMPEG_SUFFIXES = {FFMPEG_KINDS[kind][0] for kind in FFMPEG_FORMATS}
# Long enough for the ID3v2 and FLAC padding to be kept (at most 1 % of the
# file is kept as padding).
SECONDS = 20


def run_tag(*arguments, env=None, preexec_fn=None):
    """Runs tag; the result and the bytes the run wrote to storage
    (write_bytes of /proc/PID/io, read before the exited child is reaped)."""
    environment = dict(os.environ, **(env or {}))
    child = subprocess.Popen([TONALYX, "tag", *map(str, arguments)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=environment,
                             preexec_fn=preexec_fn)
    os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{child.pid}/io") as io:
        written = next(int(line.split()[1]) for line in io if line.startswith("write_bytes"))
    out, err = child.communicate()
    return child.returncode, out, err, written


def tagged_album(folder, formats, *reference):
    ours = [kind for kind in formats if kind not in FFMPEG_FORMATS]
    files = make_album(folder, len(ours), *ours, seconds=SECONDS) if ours else []
    folder.mkdir(parents=True, exist_ok=True)
    files += [make_track(folder, kind, kind, 0.2, seconds=SECONDS)
              for kind in formats if kind in FFMPEG_FORMATS]
    code, out, err, _ = run_tag(*reference, folder)
    assert code == 0, out + err
    return files


def tags(path):
    """read_tags, with MP4's freeform names and values as the other formats
    give them."""
    return {name.removeprefix("----:COM.APPLE.ITUNES:"):
            value.decode() if isinstance(value, bytes) else str(value)
            for name, value in read_tags(path).items()}


def audio(path):
    """The audio's bytes; for the FFmpeg formats, a hash of every audio
    packet as FFmpeg demuxes them."""
    return audio_packets(path) if path.suffix in FFMPEG_SUFFIXES else audio_payload(path)


def strays(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith("."))


def identity(path):
    status = path.stat()
    return status.st_ino, status.st_nlink


@pytest.mark.parametrize("suffix", PADDED_FORMATS + FFMPEG_FORMATS)
def test_changed_tags_that_fit_are_written_in_place_and_an_unchanged_run_writes_nothing(
        tmp_path, suffix):
    (path,) = tagged_album(tmp_path / "album", [suffix])
    before = (identity(path), audio(path), path.stat().st_size)
    mtime = path.stat().st_mtime_ns

    code, out, err, written = run_tag(path)
    assert code == 0, out + err
    assert written == 0 and path.stat().st_mtime_ns == mtime

    code, out, err, written = run_tag("--reference-lufs", "-14", path)
    assert code == 0, out + err
    assert tags(path)["REPLAYGAIN_REFERENCE_LOUDNESS"] == "-14.00 LUFS"
    assert (identity(path), audio(path), path.stat().st_size) == before
    # The journal and the tag's pages (and the file system's own metadata
    # blocks), not the file.
    assert written <= min(128 * 1024, path.stat().st_size // 2), written
    assert path.stat().st_mtime_ns != mtime
    assert strays(path.parent) == []


def test_in_place_keeps_links_group_mode_attributes_and_with_the_option_times(tmp_path):
    files = tagged_album(tmp_path / "album", PADDED_FORMATS)
    other_names = []
    for path in files:
        try:
            os.setxattr(path, "user.rating", b"5")
        except OSError:
            pytest.skip("this file system keeps no user extended attributes")
        if os.geteuid() == 0:
            os.chown(path, 0, 65534)
        os.chmod(path, 0o640)
        other = tmp_path / ("link-" + path.name)
        os.link(path, other)
        other_names.append(other)
    kept = {path: (path.stat().st_ino, path.stat().st_gid, path.stat().st_mtime_ns) for path in files}

    code, out, err, _ = run_tag("--reference-lufs", "-16", "--preserve-mtime", tmp_path / "album")
    assert code == 0, out + err
    for path, other in zip(files, other_names):
        status = path.stat()
        assert (status.st_ino, status.st_gid, status.st_mtime_ns) == kept[path], path.name
        assert stat.S_IMODE(status.st_mode) == 0o640 and status.st_nlink == 2
        assert os.getxattr(path, "user.rating") == b"5"
        assert read_tags(other)["REPLAYGAIN_REFERENCE_LOUDNESS"] == "-16.00 LUFS"


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as a second user")
def test_a_member_of_the_files_group_tags_it_in_place_and_it_stays_the_owners(tmp_path):
    folder = Path(tempfile.mkdtemp(prefix="tag-group-"))
    try:
        os.chmod(folder, 0o777)
        (path,) = tagged_album(folder / "album", ["flac"])
        os.chmod(folder / "album", 0o777)
        os.chown(path, 0, 65534)
        os.chmod(path, 0o664)
        inode = path.stat().st_ino

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        code, out, err, _ = run_tag("--reference-lufs", "-14", path, preexec_fn=as_nobody)
        assert code == 0, out + err
        status = path.stat()
        assert (status.st_ino, status.st_uid, status.st_gid) == (inode, 0, 65534)
        assert read_tags(path)["REPLAYGAIN_REFERENCE_LOUDNESS"] == "-14.00 LUFS"
        assert strays(path.parent) == []
    finally:
        shutil.rmtree(folder)


@needs_shim
@pytest.mark.parametrize("suffix", PADDED_FORMATS + FFMPEG_FORMATS)
def test_a_full_disk_during_an_in_place_write_leaves_the_file_whole_after_the_next_run(
        tmp_path, suffix):
    (path,) = tagged_album(tmp_path / "album", [suffix])
    original = path.read_bytes()
    failures = 0
    # The disk fills after `budget` bytes: in the journal, then in the region.
    for budget in range(0, 4096, 29):
        code, out, err, _ = run_tag("--reference-lufs", "-14", path,
                                    env={"LD_PRELOAD": FAULT_SHIM,
                                         "TONALYX_FAULT_BYTES": str(budget)})
        if code == 0:
            break
        failures += 1
        assert code == 1 and "no space left on device" in out, (budget, out + err)
        # Untouched, or torn with its journal beside it to put it back.
        journals = [name for name in strays(path.parent) if ".tonalyx-region." in name]
        assert path.read_bytes() == original or journals, budget
        code, out, err, _ = run_tag("--reference-lufs", "-14", path)
        assert code == 0, out + err
        assert tags(path)["REPLAYGAIN_REFERENCE_LOUDNESS"] == "-14.00 LUFS"
        assert len(path.read_bytes()) == len(original) and strays(path.parent) == []
        path.write_bytes(original)
    assert code == 0 and failures > 2, failures
    assert tags(path)["REPLAYGAIN_REFERENCE_LOUDNESS"] == "-14.00 LUFS"


def test_kills_at_random_moments_during_in_place_writes_leave_files_old_or_fully_tagged(tmp_path):
    references = ["-18", "-14"]
    pristine = tmp_path / "pristine"
    tagged_album(pristine, ALL_FORMATS + FFMPEG_FORMATS)
    # The tags a whole run writes for each reference.
    expected = {}
    for reference in references:
        folder = tmp_path / ("expected" + reference)
        shutil.copytree(pristine, folder)
        code, out, err, _ = run_tag("--reference-lufs", reference, folder)
        assert code == 0, out + err
        expected[reference] = {p.name: tags(p) for p in folder.iterdir()}
    payloads = {p.name: audio(p) for p in pristine.iterdir()}

    folder = tmp_path / "album"
    shutil.copytree(pristine, folder)
    started = time.monotonic()
    run_tag("--reference-lufs", "-14", folder)
    whole_run = time.monotonic() - started
    generator = random.Random(2024)
    outcomes = {"old": 0, "tagged": 0, "journal": 0}
    for trial in range(32):
        reference = references[trial % 2]
        before = {p.name: p.read_bytes() for p in folder.iterdir()}
        run = subprocess.Popen([TONALYX, "tag", "--reference-lufs", reference, folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if trial % 2:
            # The writes come once the album is measured: most kills land late.
            time.sleep(generator.uniform(0.3, 1.05) * whole_run)
        else:
            # Right in the writes: soon after a journal or copy appears.
            while run.poll() is None and not strays(folder):
                pass
            time.sleep(generator.uniform(0, 0.004))
        run.kill()
        run.wait()
        journals = " ".join(strays(folder))
        for name, data in before.items():
            path = folder / name
            if path.read_bytes() == data:
                outcomes["old"] += 1
            elif tags(path) == expected[reference][name]:
                assert audio(path) == payloads[name], (trial, name)
                outcomes["tagged"] += 1
            else:
                # Torn only with the journal that puts it back.
                assert f".{name}.tonalyx-region." in journals, (trial, name, journals)
                outcomes["journal"] += 1
        code, out, err, _ = run_tag("--reference-lufs", reference, folder)
        assert code == 0, out + err
        for name in before:
            assert tags(folder / name) == expected[reference][name], (trial, name)
            assert audio(folder / name) == payloads[name], (trial, name)
        assert strays(folder) == [], trial
    print("after the kills:", outcomes)
    assert outcomes["tagged"] > 0 and outcomes["old"] > 0


def ogg_pages(path):
    """Each page's sequence number and bytes, as mutagen finds the pages."""
    from mutagen.ogg import OggPage
    data = path.read_bytes()
    pages = []
    with path.open("rb") as stream:
        while True:
            try:
                page = OggPage(stream)
            except EOFError:
                return pages
            pages.append((page.sequence, data[page.offset:stream.tell()]))


def changed_pages(before, after):
    assert [sequence for sequence, _ in after] == [sequence for sequence, _ in before]
    return [index for index, (old, new) in enumerate(zip(before, after)) if old != new]


def decoder_complaints(path):
    """What FFmpeg says decoding the file: its Ogg reader checks every page's
    checksum."""
    done = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-f", "null", "-"],
                          capture_output=True, text=True)
    return done.returncode, done.stderr


@pytest.mark.parametrize("suffix", ["ogg", "opus"])
def test_an_ogg_comment_header_gets_room_so_that_later_changes_rewrite_only_its_pages(
        tmp_path, suffix):
    # Made without room in the comment header, as encoders write it.
    (path,) = make_album(tmp_path / "album", 1, suffix, seconds=SECONDS)
    pages = ogg_pages(path)
    size = path.stat().st_size
    packets = audio_packets(path)
    payload = audio_payload(path)

    # The first tagging grows the header (the file is written whole), with
    # room to spare; only the comment header's page differs, and the page
    # count and numbers stay.
    code, out, err, _ = run_tag(path)
    assert code == 0, out + err
    assert changed_pages(pages, ogg_pages(path)) == [1]
    assert path.stat().st_size >= size + 1024
    expected = read_tags(path)
    assert expected["REPLAYGAIN_REFERENCE_LOUDNESS" if suffix == "ogg" else "R128_TRACK_GAIN"]

    # Changed tags and stripped tags fit: the same inode and length, that
    # page alone rewritten, a few pages written.
    for options, check in (
            (["--reference-lufs", "-14"],
             lambda tags: tags != expected and tags.keys() == expected.keys()),
            (["--strip"], lambda tags: tags.keys() <= {"ENCODER"})):
        before = (ogg_pages(path), identity(path), path.stat().st_size)
        code, out, err, written = run_tag(*options, path)
        assert code == 0, out + err
        assert check(read_tags(path)), read_tags(path)
        assert (identity(path), path.stat().st_size) == before[1:]
        assert changed_pages(before[0], ogg_pages(path)) == [1]
        assert written <= 128 * 1024, written
        assert decoder_complaints(path) == (0, "")
        assert audio_packets(path) == packets and audio_payload(path) == payload
        assert strays(path.parent) == []


def test_a_second_run_straight_after_the_first_writes_nothing(tmp_path):
    # Nothing reads the files between the runs: the first read of a changed
    # file or folder (under relatime) would write its inode's access time,
    # and the run that changed them does that itself.
    folder = tmp_path / "album"
    make_album(folder, len(ALL_FORMATS), *ALL_FORMATS)
    code, out, err, _ = run_tag(folder)
    assert code == 0, out + err
    times = {p.name: p.stat().st_atime_ns for p in [folder, *folder.iterdir()]}
    code, out, err, written = run_tag(folder)
    assert code == 0, out + err
    assert written == 0
    assert {p.name: p.stat().st_atime_ns for p in [folder, *folder.iterdir()]} == times
