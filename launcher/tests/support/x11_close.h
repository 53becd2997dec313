#pragma once

#include <QString>

// Asks the window manager's way (WM_DELETE_WINDOW) to close every mapped
// top-level window of the process on the X display; the number of windows
// asked.
int closeWindowsOf(qint64 processId, const QString& display);
