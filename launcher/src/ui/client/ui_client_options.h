#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "core/control_factory.h"
#include "core/launcher_state.h"
#include "ui/client/open_request.h"

// The five values the launcher hands to the UI client view, the log
// routine the view reports its problems through (none: not logged), and what
// opens the files and links the program asks to open (none: the desktop).
struct UiClientOptions {
  QString pageAddress;
  std::optional<QString> assetsFolder;
  bool showStartupScreen = false;
  QString startupMessage;
  QList<ControlFactory> extraControlFactories;
  DebugLog debugLog;
  UrlOpener openUrl;
};
