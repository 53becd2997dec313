"""A music library: analyse the audio files of a folder and find tracks that
mix well together.

The user chooses a folder; every audio file in it (and below it) is analysed
with the tonalyx package on worker threads: duration, integrated loudness,
key with its Camelot code, true peak, and the tags and tempo where the
package gives them. Results are kept in "library.json" in the app's storage
folder (ORVEL_APP_STORAGE_DATA; the current folder when that is not set), so
that a later run analyses only the files that are new or have changed; the
table's column layout is kept beside it in "settings.json".
Tracks can be searched, narrowed to the keys that mix with one track,
opened in the desktop's player, exported as a playlist, and given gain, key
and tempo tags by the tonalyx command-line tool (see musiclib/tagger.py for
where it is looked for).

The program serves its page on the socket in ORVEL_SERVER_UDS_PATH, or on
the address given as its first argument during development, and ends with
sys.exit(0) when the user quits.
"""

import os
import sys
import time

# The program's own modules lie beside it, in the program folder.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import orvel_ui as ui  # noqa: E402
# Packed into the launcher, the library lies beside this program, in the
# current folder, where the launcher's library lookup finds it by name.
import tonalyx  # noqa: E402

from musiclib.page import LibraryPage  # noqa: E402
from musiclib.settings import Settings  # noqa: E402
from musiclib.store import Library  # noqa: E402
from musiclib.tagger import find_tool  # noqa: E402

RECONNECT_GRACE_SECONDS = 60
ANALYSIS_THREADS = 2


# While the file this variable names exists, results wait before they reach
# the window: the end-to-end tests hold an analysis this way to show it
# under way.
HOLD_VARIABLE = "MUSIC_LIBRARY_HOLD_FILE"


def analyse(files):
    hold = os.environ.get(HOLD_VARIABLE)
    for result in tonalyx.analyze(files, jobs=ANALYSIS_THREADS):
        while hold and os.path.exists(hold):
            time.sleep(0.05)
        yield result


def audio_files(folder):
    return tonalyx.audio_files([folder])


def tag_tool():
    # Looked up when the user asks, so that a tool installed meanwhile is found.
    return find_tool(os.path.dirname(os.path.abspath(__file__)))


def main():
    storage = os.environ.get("ORVEL_APP_STORAGE_DATA") or os.getcwd()
    library = Library(os.path.join(storage, "library.json"))
    settings = Settings(os.path.join(storage, "settings.json"))
    address = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] not in ("", "--debug") else None
    ui.serve(lambda page: LibraryPage(library, page, analyse, audio_files,
                                      encode=tonalyx.encode, analyze_file=tonalyx.analyze_file,
                                      find_tool=tag_tool, settings=settings),
             address, reconnect_grace=RECONNECT_GRACE_SECONDS)


if __name__ == "__main__":
    main()
    sys.exit(0)
