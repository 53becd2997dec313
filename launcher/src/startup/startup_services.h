#pragma once

#include <QObject>
#include <QString>

#include "platform/folder_lookup.h"
#include "platform/unpacker.h"
#include "platform/window_service.h"

// The platform services start-up uses; tests substitute any of them.
struct StartupServices {
  WindowService& window;
  FolderLookup& folders;
  // The package name the launcher was built for; names its folders.
  QString packageName;
  Unpacker& unpacker;
  // Continuations run on this object's thread, the UI thread.
  QObject* context = nullptr;
  // The process id written to the PID file and used in socket names.
  qint64 processId = 0;
};
