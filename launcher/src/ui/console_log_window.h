#pragma once

#include <QString>
#include <QWidget>

// Opens the program's console log, as it stands now, in a window of its own
// beside the launcher's, at the log's end. A missing log shows as empty.
void openConsoleLogWindow(const QString& path, QWidget* parent);
