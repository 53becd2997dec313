/*
 * Prints log lines one at a time under a lock, and keeps variables in a list searched front to
 * back.
 */
#include "core/launcher_state.h"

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

void EnvironmentMap::set(const QString& name, const QString& value) {
  for (Entry& entry : entries_) {
    if (entry.first == name) {
      // Replacing in place keeps the position: setting A, B, then A again leaves A first.
      entry.second = value;
      return;
    }
  }
  entries_.append({name, value});
}

std::optional<QString> EnvironmentMap::value(const QString& name) const {
  for (const Entry& entry : entries_) {
    if (entry.first == name) {
      return entry.second;
    }
  }
  return std::nullopt;
}
