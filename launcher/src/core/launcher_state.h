#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/control_factory.h"
#include "core/debug_log.h"
#include "core/environment_map.h"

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
