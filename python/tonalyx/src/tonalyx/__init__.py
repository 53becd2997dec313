"""Audio file analysis with the tonalyx library, from Python.

Every field of ``tonalyx analyze --json`` for a file in one decode (format,
peaks, loudness by the loudness standards, loudness range, key), the same
for NumPy arrays in memory, album loudness, and analysis of many files on a
thread pool; the library's six exports (zero-copy decoding, loudness, key,
MP3 re-encoding) stay available as the low-level layer::

    import tonalyx

    result = tonalyx.analyze_file("song.flac")  # a dict in the tool's field order
    print(result.to_json())
    print(tonalyx.measure(samples, 48000)["true_peak_dbtp"])
    print(tonalyx.album(tonalyx.analyze(["01.mp3", "02.mp3"])).loudness_lufs)

    audio = tonalyx.decode("song.wav")          # audio.samples: (frames, channels)
    for block in tonalyx.blocks("concert.flac", frames=65536):  # files larger than memory
        print(block.shape)
    lufs = tonalyx.loudness("song.wav")
    print(tonalyx.key("song.mp3").camelot)
    for result in tonalyx.analyze(["a.mp3", "b.wav"], jobs=2):
        print(result)

Failures raise ``FileNotFoundError`` or ``DecodeError`` with the library's
own message; the library's messages are also logged to the "tonalyx" logger.
``tonalyx.dask`` spreads an analysis over a Dask cluster.
"""

from .albums import Album, album
from .analysis import analyze, analyze_file, to_json_line
from .audio import DecodedAudio, decode, encode, key, loudness
from .discovery import AUDIO_EXTENSIONS, audio_files
from .errors import DecodeError, EncodeError, LibraryLoadError
from .frames import to_dataframe
from .keys import NOTATIONS, Key
from .memory import measure
from .results import FIELDS, Result
from .streaming import BlockStream, blocks

__version__ = "0.1.0"

__all__ = [
    "AUDIO_EXTENSIONS", "FIELDS", "NOTATIONS", "Album", "BlockStream", "DecodeError",
    "DecodedAudio",
    "EncodeError", "Key", "LibraryLoadError", "Result", "album", "analyze", "analyze_file",
    "audio_files", "blocks", "decode", "encode", "key", "loudness", "measure", "to_dataframe",
    "to_json_line",
]
