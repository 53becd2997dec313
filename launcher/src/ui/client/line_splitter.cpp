/*
 * Gathers bytes in pending_ until a newline completes the line, so a line may span several chunks.
 * skipping_ also lasts between calls, until the over-long line ends.
 */
#include "ui/client/line_splitter.h"

LineSplitter::Result LineSplitter::feed(const QByteArray& chunk) {
  Result result;
  qsizetype start = 0;
  while (start < chunk.size()) {
    const qsizetype end = chunk.indexOf('\n', start);
    const qsizetype stop = end < 0 ? chunk.size() : end;
    if (!skipping_) {
      pending_.append(chunk.constData() + start, stop - start);
    }
    // Tested before a final '\r' is cut off, so that byte counts towards the limit.
    if (!skipping_ && pending_.size() > maxLineLength_) {
      skipping_ = true;
      pending_.clear();
      ++result.droppedLines;
    }
    if (end < 0) {
      break;
    }
    if (!skipping_) {
      if (pending_.endsWith('\r')) {
        pending_.chop(1);
      }
      result.lines.append(pending_);
    }
    pending_.clear();
    skipping_ = false;
    start = end + 1;
  }
  return result;
}

void LineSplitter::reset() {
  pending_.clear();
  skipping_ = false;
}
