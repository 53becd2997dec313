#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>

// A program may ask the launcher to open a file or a link with the desktop's
// own program for it (a track in the music player, a page in the browser).
// Only what a desktop program is expected to open is passed on: local files
// that exist, and http, https and mailto links.

// Hands a checked URL to the desktop; false when nothing could open it.
using UrlOpener = std::function<bool(const QUrl&)>;

struct OpenTarget {
  QUrl url;         // valid when the target may be opened
  QString problem;  // why not, otherwise
};

// The URL for `target` (an absolute path, a file: URL or an http, https or
// mailto link), or why it is refused.
OpenTarget checkOpenTarget(const QString& target);

// Opens `target` with `opener` (the desktop's when empty) if it passes the
// check. The answer for the program: {"opened": true}, or {"opened": false,
// "error": why}.
QJsonObject openForProgram(const QString& target, const UrlOpener& opener);
