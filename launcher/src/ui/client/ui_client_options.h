#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/control_factory.h"
#include "core/launcher_state.h"

// The five values the launcher hands to the UI client view, and the log
// routine the view reports its problems through (none: not logged).
struct UiClientOptions {
  QString pageAddress;
  std::optional<QString> assetsFolder;
  bool showStartupScreen = false;
  QString startupMessage;
  QList<ControlFactory> extraControlFactories;
  DebugLog debugLog;
};
