#pragma once

#include <QByteArray>
#include <QList>

// Cuts a byte stream into newline-terminated lines. A line longer than the
// limit is dropped up to its end, so that a runaway sender cannot make the
// launcher buffer without bound.
class LineSplitter {
 public:
  explicit LineSplitter(qsizetype maxLineLength) : maxLineLength_(maxLineLength) {}

  struct Result {
    QList<QByteArray> lines;  // without their line ends
    int droppedLines = 0;     // over-long lines skipped in this chunk
  };
  Result feed(const QByteArray& chunk);
  void reset();

 private:
  qsizetype maxLineLength_;
  QByteArray pending_;
  bool skipping_ = false;  // inside an over-long line, waiting for its end
};
