"""The tag command end to end: generated albums are tagged, the tags are read
back with mutagen (an independent reader), and the audio must be untouched."""
import json
import os
import shutil
import stat
import subprocess
from pathlib import Path

import mutagen
import mutagen.id3
import pytest

TONALYX = os.environ["TONALYX"]
MAKE_ALBUM = os.environ["MAKE_ALBUM"]
ALL_FORMATS = ["mp3", "flac", "ogg", "opus", "wav", "aiff"]


def make_album(folder, count, *formats, seconds=None):
    """Generated tracks, four seconds long unless `seconds` says otherwise
    (long tracks leave room for their tags to grow in place)."""
    folder.mkdir(parents=True, exist_ok=True)
    length = [f"--seconds={seconds}"] if seconds else []
    subprocess.run([MAKE_ALBUM, *length, str(folder), str(count), *formats], check=True)
    return sorted(p for p in folder.iterdir() if not p.name.startswith("."))


def tonalyx(*arguments, expect=0):
    done = subprocess.run([TONALYX, *map(str, arguments)], capture_output=True, text=True)
    assert done.returncode == expect, done.stderr + done.stdout
    return done.stdout


def tag_json(*arguments, expect=0):
    lines = tonalyx("tag", "--json", *arguments, expect=expect).splitlines()
    return {Path(entry["file"]).name: entry for entry in map(json.loads, lines)}


def read_tags(path):
    """Field name (upper case) -> first value, as mutagen reads the file."""
    tags = mutagen.File(path).tags
    if tags is None:
        return {}
    if isinstance(tags, mutagen.id3.ID3):
        found = {frame.desc.upper(): str(frame.text[0]) for frame in tags.getall("TXXX")}
        if "TKEY" in tags:
            found["INITIALKEY"] = str(tags["TKEY"].text[0])
        if "TIT2" in tags:
            found["TITLE"] = str(tags["TIT2"].text[0])
        return found
    return {key.upper(): tags[key][0] for key in tags.keys()}


def add_title(path, title):
    audio = mutagen.File(path)
    if audio.tags is None:
        audio.add_tags()
    if isinstance(audio.tags, mutagen.id3.ID3):
        audio.tags.add(mutagen.id3.TIT2(encoding=3, text=title))
    else:
        audio.tags["TITLE"] = title
    audio.save()


def riff_chunks(data, big_endian, header_size):
    position = header_size
    order = "big" if big_endian else "little"
    while position + 8 <= len(data):
        name = data[position:position + 4]
        size = int.from_bytes(data[position + 4:position + 8], order)
        yield name, data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)


def audio_payload(path):
    """The bytes that hold the audio, whatever the tags around them."""
    data = path.read_bytes()
    suffix = path.suffix
    if suffix == ".mp3":
        start = 0
        if data[:3] == b"ID3":
            size = 0
            for byte in data[6:10]:
                size = size << 7 | byte
            start = 10 + size
            # A footer counts only when it is there, whatever the flag says.
            if data[5] & 0x10 and data[start:start + 3] == b"3DI":
                start += 10
        end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
        return data[start:end]
    if suffix == ".flac":
        position = 4
        while True:
            last = data[position] & 0x80
            length = int.from_bytes(data[position + 1:position + 4], "big")
            position += 4 + length
            if last:
                return data[position:]
    if suffix in (".ogg", ".opus"):
        from mutagen.ogg import OggPage
        pages = []
        with path.open("rb") as stream:
            while True:
                try:
                    pages.append(OggPage(stream))
                except EOFError:
                    break
        headers = 2 if suffix == ".opus" else 3
        return b"".join(OggPage.to_packets(pages, strict=False)[headers:])
    if suffix == ".wav":
        return dict(riff_chunks(data, False, 12))[b"data"]
    if suffix == ".aiff":
        return dict(riff_chunks(data, True, 12))[b"SSND"]
    raise ValueError(path)


def gain_text(loudness):
    return f"{-18.0 - loudness:.2f} dB"


def snapshot(files):
    return {p.name: (p.stat().st_ino, p.stat().st_mtime_ns, p.read_bytes()) for p in files}


def test_an_album_is_tagged_in_one_pass_and_a_second_run_changes_nothing(tmp_path):
    files = make_album(tmp_path / "album", 10, "mp3", "flac", "ogg")
    report = tag_json("--jobs", "2", tmp_path / "album")
    assert sorted(report) == [p.name for p in files]
    output = tonalyx("analyze", "--json", "--album-by", "folder", tmp_path / "album")
    lines = [json.loads(line) for line in output.splitlines()]
    analyzed = {Path(entry["file"]).name: entry for entry in lines if "file" in entry}
    (album_line,) = [entry for entry in lines if "album" in entry]

    album_gains = set()
    for path in files:
        entry = report[path.name]
        assert entry["status"] == "tagged"
        tags = read_tags(path)
        # The independent reader sees exactly what the tool reports.
        for name, value in entry["tags"].items():
            assert tags[name] == value, (path.name, name)
        assert tags["REPLAYGAIN_TRACK_PEAK"] == f"{entry['true_peak']:.6f}"
        assert tags["REPLAYGAIN_REFERENCE_LOUDNESS"] == "-18.00 LUFS"
        assert tags["INITIALKEY"]
        # The values analyze reports for the same file.
        measured = analyzed[path.name]
        assert tags["REPLAYGAIN_TRACK_GAIN"] == gain_text(measured["loudness_lufs"])
        assert tags["REPLAYGAIN_TRACK_PEAK"] == f"{measured['true_peak']:.6f}"
        assert tags["REPLAYGAIN_ALBUM_GAIN"] == gain_text(album_line["album_lufs"])
        assert tags["REPLAYGAIN_ALBUM_PEAK"] == f"{album_line['album_true_peak']:.6f}"
        album_gains.add(tags["REPLAYGAIN_ALBUM_GAIN"])
    assert len(album_gains) == 1
    assert album_line["files"] == 10

    before = snapshot(files)
    again = tag_json("--jobs", "2", tmp_path / "album")
    assert {entry["status"] for entry in again.values()} == {"unchanged"}
    assert snapshot(files) == before


@pytest.mark.parametrize("suffix", ALL_FORMATS)
def test_tagging_keeps_the_audio_other_tags_permissions_and_times(tmp_path, suffix):
    (path,) = make_album(tmp_path / "album", 1, suffix)
    add_title(path, "First light")
    os.chmod(path, 0o640)
    os.utime(path, ns=(1_600_000_000_000_000_000, 1_500_000_000_000_000_000))
    audio_before = audio_payload(path)

    report = tag_json("--preserve-mtime", path)
    assert report[path.name]["status"] == "tagged"
    tags = read_tags(path)
    assert tags["TITLE"] == "First light"
    assert tags["INITIALKEY"] == report[path.name]["tags"]["INITIALKEY"]
    gain_field = "R128_TRACK_GAIN" if suffix == "opus" else "REPLAYGAIN_TRACK_GAIN"
    assert tags[gain_field] == report[path.name]["tags"][gain_field]
    assert audio_payload(path) == audio_before
    status = path.stat()
    assert stat.S_IMODE(status.st_mode) == 0o640
    assert status.st_mtime_ns == 1_500_000_000_000_000_000
    assert [p.name for p in path.parent.iterdir()] == [path.name], "a copy was left behind"


@pytest.mark.parametrize("option, version", [([], (2, 4, 0)), (["--id3v2.3"], (2, 3, 0))])
def test_id3_version(tmp_path, option, version):
    (path,) = make_album(tmp_path / "album", 1, "mp3")
    tonalyx("tag", *option, path)
    assert mutagen.id3.ID3(path).version == version
    assert read_tags(path)["REPLAYGAIN_TRACK_GAIN"].endswith(" dB")


def test_dry_run_shows_the_changes_and_writes_nothing(tmp_path):
    files = make_album(tmp_path / "album", 2, "flac", "mp3")
    before = snapshot(files)
    output = tonalyx("tag", "--dry-run", tmp_path / "album")
    assert "would-tag" in output and "REPLAYGAIN_TRACK_GAIN: (none) -> " in output
    tonalyx("analyze", "--write-tags", "--dry-run", tmp_path / "album")
    assert snapshot(files) == before


def test_skip_tagged_skips_only_albums_whose_files_all_carry_tags(tmp_path):
    tagged = make_album(tmp_path / "tagged", 2, "mp3")
    tonalyx("tag", tmp_path / "tagged")
    make_album(tmp_path / "grown", 2, "flac")
    tonalyx("tag", tmp_path / "grown")
    # A new track joins the second album: its album gain must be measured again.
    shutil.copy(tmp_path / "tagged" / "01.mp3", tmp_path / "grown" / "03.mp3")
    mutagen.id3.ID3(tmp_path / "grown" / "03.mp3").delete()
    before = snapshot(tagged)

    report = tag_json("--skip-tagged", tmp_path / "tagged", tmp_path / "grown")
    assert [report[name]["status"] for name in ("01.mp3", "02.mp3")] == ["skipped"] * 2
    assert report["03.mp3"]["status"] == "tagged"
    assert {report[name]["status"] for name in ("01.flac", "02.flac")} == {"tagged"}
    assert snapshot(tagged) == before


def test_album_by_none_writes_no_album_fields(tmp_path):
    (path,) = make_album(tmp_path / "album", 1, "flac")
    tonalyx("tag", "--album-by", "none", "--key-notation=camelot", path)
    tags = read_tags(path)
    assert "REPLAYGAIN_ALBUM_GAIN" not in tags and "REPLAYGAIN_TRACK_GAIN" in tags
    assert tags["INITIALKEY"][-1] in "AB"


def test_failures_are_reported_and_leave_the_files_alone(tmp_path):
    folder = tmp_path / "album"
    folder.mkdir()
    broken = folder / "broken.flac"
    broken.write_bytes(b"fLaC" + b"\0" * 100)
    report = tag_json(broken, folder / "missing.mp3", expect=1)
    assert report["broken.flac"]["status"] == "failed"
    assert report["missing.mp3"]["status"] == "failed"
    assert "not found" in report["missing.mp3"]["error"]
    assert broken.read_bytes() == b"fLaC" + b"\0" * 100
    assert sorted(p.name for p in folder.iterdir()) == ["broken.flac"]
    # A format whose tags are not written is reported, not measured, and
    # fails the run.
    wave64 = folder / "take.w64"
    wave64.write_bytes(b"not measured")
    assert tag_json(wave64, expect=1)["take.w64"]["status"] == "unsupported"


def test_album_by_tag_joins_folders_with_the_same_album(tmp_path):
    first = make_album(tmp_path / "disc1", 2, "flac")
    (only,) = make_album(tmp_path / "disc2", 1, "flac")
    second = [only.rename(only.with_name("03.flac"))]
    for path in first + second:
        audio = mutagen.File(path)
        audio["ALBUM"] = "Both discs"
        audio.save()
    report = tag_json("--album-by", "tag", tmp_path / "disc1", tmp_path / "disc2")
    assert sorted(report) == ["01.flac", "02.flac", "03.flac"]
    assert len({entry["album_lufs"] for entry in report.values()}) == 1
    assert len({read_tags(p)["REPLAYGAIN_ALBUM_GAIN"] for p in first + second}) == 1
