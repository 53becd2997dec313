"""The tag command on MP4/M4A (AAC, ALAC), WavPack, Musepack and WMA files
made by the tests: fields read back by TagLib's peers (mutagen) and by
ffprobe, audio packets unchanged, a second run changes nothing."""

import hashlib
import json
import os
import subprocess
from pathlib import Path

import mutagen
import mutagen.apev2
import mutagen.asf
import mutagen.mp4
import pytest

TONALYX = os.environ["TONALYX"]

# A minor triad, one amplitude per track so that the gains differ.
CHORD = "{a}*(sin(2*PI*220*t)+sin(2*PI*261.63*t)+sin(2*PI*329.63*t))"

# name: (suffix, ffmpeg options). Musepack is written by mpcenc from a WAV.
FORMATS = {
    "aac": (".m4a", ["-c:a", "aac", "-b:a", "96k"]),
    # moov before mdat: tags that grow move the audio, and the chunk offsets
    # must follow it.
    "aac-faststart": (".m4a", ["-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"]),
    "alac": (".m4a", ["-c:a", "alac"]),
    "wavpack": (".wv", ["-c:a", "wavpack"]),
    "wma": (".wma", ["-c:a", "wmav2", "-b:a", "128k"]),
    "musepack": (".mpc", None),
}


def make_track(folder, name, kind, amplitude, seconds=4, expression=None):
    suffix, options = FORMATS[kind]
    path = folder / f"{name}{suffix}"
    source = expression or CHORD.format(a=amplitude)
    generate = ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                f"aevalsrc={source}|{source}:s=44100:d={seconds}"]
    if options is None:
        wave = folder / f".{name}.wav"
        subprocess.run([*generate, str(wave)], check=True)
        subprocess.run(["mpcenc", "--silent", str(wave), str(path)], check=True,
                       capture_output=True)
        wave.unlink()
    else:
        subprocess.run([*generate, *options, str(path)], check=True)
    return path


def make_album(folder, kind, count=2):
    folder.mkdir(parents=True, exist_ok=True)
    return [make_track(folder, f"track{i}", kind, 0.1 + 0.08 * i) for i in range(count)]


def tonalyx(*arguments, expect=0):
    done = subprocess.run([TONALYX, *map(str, arguments)], capture_output=True, text=True)
    assert done.returncode == expect, done.stderr + done.stdout
    return done.stdout


def tag_json(*arguments, expect=0):
    lines = tonalyx("tag", "--json", *arguments, expect=expect).splitlines()
    return {Path(entry["file"]).name: entry for entry in map(json.loads, lines)}


def native_tags(path):
    """The fields as the format names them, read by mutagen."""
    tags = mutagen.File(path).tags
    if tags is None:
        return {}
    if isinstance(tags, mutagen.mp4.MP4Tags):
        return {key: bytes(value[0]).decode() for key, value in tags.items()
                if key.startswith("----:")}
    if isinstance(tags, mutagen.asf.ASFTags):
        return {key: str(value[0]) for key, value in tags.items()}
    if isinstance(tags, mutagen.apev2.APEv2):
        return {key: str(value) for key, value in tags.items()}
    raise TypeError(type(tags))


def expected_native(path, fields):
    """Field names of the tool ("REPLAYGAIN_TRACK_GAIN", "INITIALKEY") as
    written into the file's own kind of tag."""
    def name(field):
        if path.suffix == ".m4a":
            return "----:com.apple.iTunes:" + field.lower()
        if path.suffix == ".wma":
            return "WM/InitialKey" if field == "INITIALKEY" else field.lower()
        return field
    return {name(field): value for field, value in fields.items()}


def ffprobe_tags(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                           "json", str(path)], check=True, capture_output=True, text=True)
    found = json.loads(done.stdout).get("format", {}).get("tags", {})
    return {key.upper(): value for key, value in found.items()}


def audio_packets(path):
    """Timestamps, sizes and data of every audio packet, hashed, as FFmpeg
    demuxes them."""
    done = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_packets",
                           "-show_data_hash", "sha256", "-show_entries",
                           "packet=pts,dts,duration,size,data_hash", "-of", "csv=p=0",
                           str(path)], check=True, capture_output=True, text=True)
    assert done.stdout.count("\n") >= 2
    return hashlib.sha256(done.stdout.encode()).hexdigest()


@pytest.mark.parametrize("kind", FORMATS)
def test_each_format_is_tagged_read_back_and_keeps_its_audio(tmp_path, kind):
    tracks = make_album(tmp_path / "album", kind)
    packets = {p.name: audio_packets(p) for p in tracks}

    report = tag_json(*tracks)
    for path in tracks:
        entry = report[path.name]
        assert entry["status"] == "tagged", entry
        written = entry["tags"]
        assert written["REPLAYGAIN_TRACK_GAIN"] == f"{-18.0 - entry['loudness_lufs']:.2f} dB"
        assert written["REPLAYGAIN_ALBUM_GAIN"] == f"{-18.0 - entry['album_lufs']:.2f} dB"
        assert written["INITIALKEY"] == "Am"
        # Read back by two other readers, each in the format's own names.
        native = native_tags(path)
        for field, value in expected_native(path, written).items():
            assert native.get(field) == value, (field, native)
        probed = ffprobe_tags(path)
        key_name = "WM/INITIALKEY" if path.suffix == ".wma" else "INITIALKEY"
        assert probed[key_name] == "Am"
        assert probed["REPLAYGAIN_TRACK_PEAK"] == written["REPLAYGAIN_TRACK_PEAK"]
        # The tool reads them back too.
        shown = json.loads(tonalyx("tags", "--json", path))
        assert shown["tags"] == written
        assert audio_packets(path) == packets[path.name]

    before = {p.name: p.read_bytes() for p in tracks}
    again = tag_json(*tracks)
    assert {entry["status"] for entry in again.values()} == {"unchanged"}
    assert {p.name: p.read_bytes() for p in tracks} == before


@pytest.mark.parametrize("kind", ["aac", "wavpack", "wma"])
def test_strip_removes_the_fields_and_keeps_the_rest(tmp_path, kind):
    (track,) = make_album(tmp_path / "album", kind, count=1)
    audio = mutagen.File(track)
    if isinstance(audio.tags, mutagen.mp4.MP4Tags):
        audio.tags["\xa9nam"] = ["Keep me"]
    else:
        audio.tags["Title"] = "Keep me"
    audio.save()
    packets = audio_packets(track)
    tag_json(track)
    assert native_tags(track)

    report = tag_json("--strip", track)
    assert report[track.name]["status"] == "stripped"
    assert mutagen.File(track).tags.get("\xa9nam" if kind == "aac" else "Title")
    assert not [name for name in native_tags(track) if "replaygain" in name.lower()
                or "initialkey" in name.lower()]
    assert json.loads(tonalyx("tags", "--json", track))["tags"] == {}
    assert audio_packets(track) == packets


def test_files_the_tool_cannot_tag_fail_the_run(tmp_path):
    folder = tmp_path / "album"
    (track,) = make_album(folder, "wavpack", count=1)
    wave64 = folder / "take.w64"
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=2", str(wave64)], check=True)
    before = wave64.read_bytes()
    report = tag_json(track, wave64, expect=1)
    assert report["take.w64"]["status"] == "unsupported"
    assert report[track.name]["status"] == "tagged"
    assert wave64.read_bytes() == before
    assert tag_json("--strip", wave64, expect=1)["take.w64"]["status"] == "unsupported"


# A click every beat at a tempo with a fraction that rounding and cutting
# off would tell apart.
CLICKS_BPM = 93.7
CLICKS = f"0.8*sin(2*PI*1000*t)*exp(-40*mod(t\\,{60 / CLICKS_BPM:.6f}))"

# name: (suffix, ffmpeg options, how mutagen finds the tempo)
BPM_FORMATS = {
    "mp3": (".mp3", ["-c:a", "libmp3lame"], lambda tags: str(tags["TBPM"].text[0])),
    "flac": (".flac", ["-c:a", "flac"], lambda tags: tags["BPM"][0]),
    "m4a": (".m4a", ["-c:a", "aac"], lambda tags: str(tags["tmpo"][0])),
    "wavpack": (".wv", ["-c:a", "wavpack"], lambda tags: str(tags["BPM"])),
    "wma": (".wma", ["-c:a", "wmav2"], lambda tags: str(tags["WM/BeatsPerMinute"][0])),
}


def make_clicks(folder, kind, expression=CLICKS):
    suffix, options, _ = BPM_FORMATS[kind]
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / f"clicks{suffix}"
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    f"aevalsrc={expression}|{expression}:s=44100:d=12", *options, str(path)],
                   check=True)
    return path


@pytest.mark.parametrize("kind", BPM_FORMATS)
def test_the_tempo_is_written_rounded_and_stripped(tmp_path, kind):
    track = make_clicks(tmp_path / "album", kind)
    packets = audio_packets(track)
    entry = tag_json(track)[track.name]
    assert entry["bpm"] == pytest.approx(CLICKS_BPM, rel=0.02)
    assert entry["bpm_confidence"] >= 0.5
    # Whole beats per minute, rounded rather than cut off.
    expected = str(round(entry["bpm"]))
    assert entry["tags"]["BPM"] == expected
    assert BPM_FORMATS[kind][2](mutagen.File(track).tags) == expected
    assert json.loads(tonalyx("tags", "--json", track))["tags"]["BPM"] == expected
    assert audio_packets(track) == packets
    assert tag_json(track)[track.name]["status"] == "unchanged"

    assert tag_json("--strip", track)[track.name]["status"] == "stripped"
    assert "BPM" not in json.loads(tonalyx("tags", "--json", track))["tags"]
    assert audio_packets(track) == packets


@pytest.mark.parametrize("kind", ["flac", "m4a"])
def test_one_decimal_of_tempo_on_request_but_whole_beats_in_mp4(tmp_path, kind):
    track = make_clicks(tmp_path / "album", kind)
    entry = tag_json("--bpm-decimals", "1", track)[track.name]
    expected = f"{round(entry['bpm'])}" if kind == "m4a" else f"{entry['bpm']:.1f}"
    assert BPM_FORMATS[kind][2](mutagen.File(track).tags) == expected


def test_no_tempo_is_written_without_a_clear_beat(tmp_path):
    # A held chord: the tempo's confidence is near 0.
    track = make_clicks(tmp_path / "album", "flac", CHORD.format(a=0.2))
    entry = tag_json(track)[track.name]
    assert entry["bpm_confidence"] < 0.5
    assert "BPM" not in entry["tags"]
    assert "BPM" not in json.loads(tonalyx("tags", "--json", track))["tags"]
