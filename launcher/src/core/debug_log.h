#pragma once

#include <QString>

#include <functional>

// The routine every log line of the launcher goes through.
using DebugLog = std::function<void(const QString& line)>;

// Prints one line to standard output and flushes it at once, so that a
// launcher ended a moment later has still shown every line. Safe to call from
// any thread.
void consolePrint(const QString& line);
