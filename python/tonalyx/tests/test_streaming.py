"""tonalyx.blocks: a file's samples block by block, through the engine's streaming decode."""

import pickle

import numpy as np
import pytest

import tonalyx
from audio_fixtures import A_MINOR, C_MAJOR, RATE, chord, write_mp3, write_wav


def test_blocks_of_a_wav_join_to_the_whole_decode(tmp_path):
    frames = RATE + 123  # a last block shorter than the others
    path = write_wav(tmp_path / "c.wav", chord(C_MAJOR, frames / RATE, channels=2))
    with tonalyx.blocks(path, frames=1000) as stream:
        assert (stream.channels, stream.sample_rate, stream.codec) == (2, RATE, "pcm")
        assert stream.frames_hint == frames
        blocks = list(stream)
        assert stream.closed and stream.frames_read == frames
    assert [b.shape for b in blocks[:-1]] == [(1000, 2)] * (len(blocks) - 1)
    assert blocks[-1].shape == (frames % 1000, 2)
    assert all(b.dtype == np.float32 for b in blocks)
    np.testing.assert_array_equal(np.concatenate(blocks), tonalyx.decode(path).samples)


def test_blocks_of_an_mp3_are_the_frames_the_analysis_measures(tmp_path):
    path = write_mp3(tmp_path / "a.mp3", chord(A_MINOR, 2, channels=1))
    stream = tonalyx.blocks(str(path), frames=4096)
    total = sum(len(block) for block in stream)
    assert stream.codec == "mp3" and stream.channels == 1
    assert total == tonalyx.analyze_file(path)["frames"]


@pytest.mark.parametrize("name, content, exception", [
    ("missing.wav", None, FileNotFoundError),
    ("folder.wav", "folder", IsADirectoryError),
    ("damaged.wav", b"RIFF\0\0\0\0WAVEjunk", tonalyx.DecodeError),
    ("empty.mp3", b"", tonalyx.DecodeError),
    ("notes.txt", b"not audio", tonalyx.DecodeError),
])
def test_a_file_that_cannot_be_opened_raises_with_the_analysis_text(tmp_path, name, content,
                                                                    exception):
    path = tmp_path / name
    if content == "folder":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    with pytest.raises(exception) as raised:
        tonalyx.blocks(path)
    assert isinstance(raised.value, OSError)
    expected = tonalyx.analyze_file(path)["error"]
    assert raised.value.strerror == expected or getattr(raised.value, "reason", None) == expected


def test_a_stream_ends_cleanly_when_closed_early_and_is_not_pickled(tmp_path):
    path = write_wav(tmp_path / "c.wav", chord(C_MAJOR, 1))
    stream = tonalyx.blocks(path, frames=100)
    assert stream.read().shape == (100, 2)
    with pytest.raises(TypeError, match="cannot be pickled"):
        pickle.dumps(stream)
    stream.close()
    stream.close()
    assert stream.read() is None and list(stream) == []


@pytest.mark.parametrize("frames", [0, -1, 1.5, True])
def test_the_block_length_must_be_a_positive_whole_number(tmp_path, frames):
    path = write_wav(tmp_path / "c.wav", chord(C_MAJOR, 1))
    with pytest.raises(ValueError, match="frames must be a positive integer"):
        tonalyx.blocks(path, frames=frames)
