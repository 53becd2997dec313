/*
 * Writes each log line under one lock that spans text, line end and flush, so concurrent calls
 * cannot interleave.
 */
#include "core/debug_log.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>

void consolePrint(const QString& line) {
  static std::mutex mutex;
  const QByteArray bytes = line.toLocal8Bit();
  const std::lock_guard lock(mutex);
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
