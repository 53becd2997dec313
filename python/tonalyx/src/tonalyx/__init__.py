"""Audio file analysis with the tonalyx library, from Python.

Decoding to NumPy without a copy, integrated loudness, musical key, MP3
re-encoding, and analysis of many files on a thread pool::

    import tonalyx

    audio = tonalyx.decode("song.wav")          # audio.samples: (frames, channels)
    lufs = tonalyx.loudness("song.wav")
    print(tonalyx.key("song.mp3").camelot)
    for result in tonalyx.analyze(["a.mp3", "b.wav"], jobs=2):
        print(result)

Failures raise ``FileNotFoundError`` or ``DecodeError`` with the library's
own message; the library's messages are also logged to the "tonalyx" logger.
``tonalyx.dask`` spreads an analysis over a Dask cluster.
"""

from .analysis import FIELDS, analyze, analyze_file, audio_files, to_json_line
from .audio import DecodedAudio, decode, encode, key, loudness
from .errors import DecodeError, EncodeError, LibraryLoadError
from .keys import NOTATIONS, Key

__version__ = "0.1.0"

__all__ = [
    "FIELDS", "NOTATIONS", "DecodeError", "DecodedAudio", "EncodeError", "Key",
    "LibraryLoadError", "analyze", "analyze_file", "audio_files", "decode", "encode", "key",
    "loudness", "to_json_line",
]
