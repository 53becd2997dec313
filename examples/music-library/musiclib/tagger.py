"""Writing gain, key and tempo tags by running the tonalyx command-line tool.

The tool does the writing, so that the window gives a file exactly the care
`tonalyx tag` gives it: the new tags are made and checked on a copy first
(other tags kept, the audio bytes the same), a file that changed after it was
measured is not written, and an interrupted run (SIGINT, as Ctrl-C) leaves
the file being written as it was. Its JSON lines are read back as it goes.

The tool is found, in this order: the path in TONALYX_TOOL; `tonalyx` in the
program's own folder, or in its `bin/` (where the App's build packs it, since
the folder's `tonalyx` is the Python package); `tonalyx` on the PATH.
"""

import json
import os
import shutil
import signal
import subprocess
import threading

TOOL_VARIABLE = "TONALYX_TOOL"
TOOL_NAME = "tonalyx"
# The tool's per-file statuses that leave a file holding the new values.
HOLDS_TAGS = ("tagged", "unchanged")
# The tool's exit statuses: every file done; a file failed or a list could
# not be read; stopped by Ctrl-C or SIGTERM after the files it printed.
SUCCEEDED, FILE_FAILED, INTERRUPTED = 0, 1, 130


def find_tool(program_folder, environ=None):
    """The tool's path, or None when there is none to run."""
    environ = os.environ if environ is None else environ
    named = environ.get(TOOL_VARIABLE)
    candidates = [named] if named else [os.path.join(program_folder, TOOL_NAME),
                                        os.path.join(program_folder, "bin", TOOL_NAME),
                                        shutil.which(TOOL_NAME)]
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def tag_command(tool):
    """Tags the NUL-separated paths on standard input, one album per folder,
    a JSON line per file on standard output."""
    return [tool, "tag", "--json", "--album-by", "folder", "--files-from", "-", "-0"]


def album_companions(files, library_files):
    """The files of the library that share a folder with one of `files` but
    are not among them: the tool measures and tags them too, so that each
    album gain covers the whole album."""
    chosen = set(files)
    folders = {os.path.dirname(path) for path in chosen}
    return sorted(path for path in library_files
                  if path not in chosen and os.path.dirname(path) in folders)


NO_TOOL = ("Tags are written by the tonalyx command-line tool, which was not found. Put "
           "\u201ctonalyx\u201d on the PATH or in the program's folder, or name it in the "
           "TONALYX_TOOL environment variable.")
WHAT_IS_WRITTEN = (
    "Each file gets ReplayGain 2.0 track and album gain and peak (reference -18 LUFS, true "
    "peaks; R128 gains in Opus files), its initial key, and its tempo in whole beats per "
    "minute where the beat is clear.")
HOW_IT_IS_WRITTEN = (
    "Other tags and the audio stay as they are: the new tags are checked on a copy before a "
    "file changes, and files that already hold these values are left alone.")


def _files(count):
    return f"{count} file" if count == 1 else f"{count:,} files"


def confirmation(files, companions, selected, folder):
    """What the confirmation says will change."""
    albums = len({os.path.dirname(path) for path in files})
    where = (f"the {_files(len(files))} selected" if selected else
             f"all {_files(len(files))} in \u201c{os.path.basename(folder or '') or folder}\u201d")
    lines = [f"Write tags to {where}?", WHAT_IS_WRITTEN]
    album_text = (f"Albums go by folder ({albums} here)" if albums != 1 else
                  "Albums go by folder (one here)")
    if companions:
        album_text += (f": the {_files(len(companions))} beside them in those folders "
                       f"{'is' if len(companions) == 1 else 'are'} measured and tagged too, so "
                       "that each album gain covers the whole album.")
    else:
        album_text += "."
    lines += [album_text, HOW_IT_IS_WRITTEN]
    return "\n\n".join(lines)


def outcome(run):
    """The result's summary for the user, and the message's level."""
    if run.error and not run.counts:
        return f"Tags were not written: {run.error}", "error"
    counts = run.counts
    parts = [f"{_files(counts.get('tagged', 0))} tagged"]
    for status, said in (("unchanged", "already held these values"),
                         ("skipped", "skipped"), ("unsupported", "cannot hold these tags"),
                         ("failed", "failed")):
        if counts.get(status):
            parts.append(f"{counts[status]:,} {said}")
    if run.error:
        ended = f"; then {run.error}, so the other files may not have been written"
    elif run.cancelled.is_set():
        ended = "; cancelled"
    elif run.exit_code == INTERRUPTED:
        ended = "; interrupted"  # by a signal from outside the window
    else:
        ended = ""
    text = ", ".join(parts) + ended + "."
    details = run.notes[-5:]
    if run.summary:
        details.append(run.summary)
    if details:
        text += "\n\n" + "\n".join(details)
    if run.error:
        return text, "error"
    troubled = counts.get("failed") or counts.get("unsupported")
    return text, "warning" if troubled else "info"


def _ending(exit_code):
    if exit_code < 0:
        return f"was stopped by signal {-exit_code}"
    return f"ended with status {exit_code}"


class TagRun:
    """One run of the tool over a list of files, on the caller's thread
    (run()); cancel() may be called from any other thread."""

    def __init__(self, tool, files, on_file):
        self.tool = tool
        self.files = list(files)
        self.on_file = on_file  # called with each file's record, on the run's thread
        self.counts = {}  # status -> files
        self.notes = []  # what the tool said on standard error
        self.summary = ""  # its last line there: the counts and the time taken
        self.error = None  # why the run could not be made, if it could not
        self.exit_code = None
        self.cancelled = threading.Event()
        self._process = None
        self._lock = threading.Lock()

    def run(self):
        try:
            with self._lock:
                if self.cancelled.is_set():
                    return self
                self._process = subprocess.Popen(
                    tag_command(self.tool), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
        except OSError as error:
            self.error = f"{self.tool} could not be started: {error.strerror or error}"
            return self
        process = self._process
        # Both ends are pipes: the list goes in and the notes come out on
        # threads of their own, so that neither fills while the lines are read.
        feeder = threading.Thread(target=self._feed, args=(process.stdin,), daemon=True)
        reader = threading.Thread(target=self._read_notes, args=(process.stderr,), daemon=True)
        feeder.start()
        reader.start()
        try:
            with process.stdout:
                for line in process.stdout:
                    record = self._record(line)
                    if record is not None:
                        status = record["status"]
                        self.counts[status] = self.counts.get(status, 0) + 1
                        self.on_file(record)
        except BaseException as error:
            # The tool is not left writing files nobody hears about.
            self.cancel()
            process.wait()
            self.error = f"the run stopped: {type(error).__name__}: {error}"
            raise
        self.exit_code = process.wait()
        feeder.join()
        reader.join()
        notes = [note.removeprefix(f"{TOOL_NAME}: ") for note in self.notes]
        self.summary = notes.pop() if notes else ""
        self.notes = notes
        # Any other status (a crash, a kill, a usage error) may have come
        # before some files were reached, and so may a failed list that
        # left no file's line: said as an error, with the lines read.
        ended_badly = self.exit_code not in (SUCCEEDED, FILE_FAILED, INTERRUPTED)
        if ended_badly or (self.exit_code == FILE_FAILED and not self.counts):
            self.error = f"{os.path.basename(self.tool)} {_ending(self.exit_code)}" + (
                f": {self.summary}" if self.summary else "")
        return self

    def cancel(self):
        """Stops the run as Ctrl-C stops the tool: albums written keep their
        tags, the file being written is left as it was."""
        with self._lock:
            self.cancelled.set()
            if self._process is not None and self._process.poll() is None:
                self._process.send_signal(signal.SIGINT)

    def _feed(self, pipe):
        try:
            with pipe:
                pipe.write(b"".join(os.fsencode(path) + b"\0" for path in self.files))
        except OSError:
            pass  # the tool ended early; its status says why

    def _read_notes(self, pipe):
        with pipe:
            for line in pipe:
                text = line.decode("utf-8", "replace").strip()
                if text:
                    self.notes.append(text)

    @staticmethod
    def _record(line):
        try:
            record = json.loads(line)
        except ValueError:
            return None
        if not isinstance(record, dict) or not isinstance(record.get("file"), str) \
                or not isinstance(record.get("status"), str):
            return None
        return record
