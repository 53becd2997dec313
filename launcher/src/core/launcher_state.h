#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include "core/control_factory.h"

// The routine every log line of the launcher goes through.
using DebugLog = std::function<void(const QString& line)>;

// Prints one line to standard output and flushes it at once, so that a
// launcher ended a moment later has still shown every line. Safe to call from
// any thread.
void consolePrint(const QString& line);

// A map from variable name to value that keeps the order in which names were
// first added: the Python program sees its variables in that order.
class EnvironmentMap {
 public:
  using Entry = std::pair<QString, QString>;

  // Adds the variable at the end, or replaces its value where it already is.
  void set(const QString& name, const QString& value);
  std::optional<QString> value(const QString& name) const;

  const QList<Entry>& entries() const noexcept { return entries_; }
  bool isEmpty() const noexcept { return entries_.isEmpty(); }
  qsizetype size() const noexcept { return entries_.size(); }

 private:
  QList<Entry> entries_;
};

// The launcher-wide state: written once during start-up, read afterwards by
// the runner and the root view. main owns the one instance.
struct LauncherState {
  // The command line as given, "--debug" included.
  QStringList rawArguments;
  // Copy of the raw list with the first "--debug" removed; decides the mode.
  QStringList workingArguments;
  // The variables given to the Python program, in insertion order.
  EnvironmentMap environmentVariables;
  std::optional<QString> pageAddress;
  std::optional<QString> assetsFolder;
  std::optional<QString> programFolder;
  std::optional<QString> consoleLogPath;
  bool showAppBootScreen = false;
  bool showAppStartupScreen = false;
  QList<ControlFactory> createControlFactories;
  DebugLog debugLog = consolePrint;

  void log(const QString& line) const {
    if (debugLog) {
      debugLog(line);
    }
  }
};
