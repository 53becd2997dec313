"""One analysis run over a list of files, on a worker thread.

Results are handed on in batches rather than one by one: with a large
folder, files finish faster than a view can take one table update per file,
and a flood of small messages would keep the window from answering the
user. A batch goes out when it is large or old enough, so that slow files
still show at once.
"""

import threading
import time
import traceback

BATCH_SECONDS = 0.25
# A batch of this many rows takes the serving thread a few tens of
# milliseconds to send: a key press waits at most that long behind it.
BATCH_SIZE = 200


class Analysis:
    """Runs analyse(files), an iterable of results, and calls
    on_batch(results, done, total) and finally on_end(done) on the thread
    that runs run(). cancel() stops it after the files in progress. A fault
    of the analysis as a whole ends the run and is kept in `error`."""

    def __init__(self, files, analyse, on_batch, on_end, *, batch_seconds=BATCH_SECONDS,
                 batch_size=BATCH_SIZE, clock=time.monotonic):
        self.files = files
        self.cancelled = threading.Event()
        self.error = None  # what stopped the run, when it did not end by itself
        self._analyse, self._on_batch, self._on_end = analyse, on_batch, on_end
        self._batch_seconds, self._batch_size, self._clock = batch_seconds, batch_size, clock

    def run(self):
        total, done, batch = len(self.files), 0, []
        sent = self._clock()
        try:
            for result in self._analyse(self.files):
                done += 1
                batch.append(result)
                if len(batch) >= self._batch_size or self._clock() - sent >= self._batch_seconds:
                    self._on_batch(batch, done, total)
                    batch, sent = [], self._clock()
                if self.cancelled.is_set():
                    break  # the files in progress finish; no others start
        except Exception as error:  # the analysis library missing or failing as a whole
            self.error = error
            traceback.print_exc()  # into the console log, for a closer look
        finally:
            if batch:
                self._on_batch(batch, done, total)
            self._on_end(done)

    def cancel(self):
        self.cancelled.set()
