#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QProcess;

// A copy of the built App in a folder of its own, so that a test can ship
// its own data/app beside it.
class InstalledApp {
 public:
  InstalledApp();
  QString executable() const;
  QString dataFolder() const;
  // Packs programFolder with the packing tool into data/app; true on success.
  bool packProgram(const QString& programFolder, const QStringList& modules = {}) const;

 private:
  QTemporaryDir dir_;
};

struct AppRun {
  bool finished = false;  // false: still running when the time was up (then killed)
  int exitCode = -1;
  QString output;  // standard output
  QString errors;  // standard error
};

// Runs the program to its end or until timeoutMs has passed.
AppRun runProgram(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment, int timeoutMs = 10000);

// Polls condition until it holds or the time is up; true when it held. For
// waiting on another process, so it does not run this process's event loop.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

// The built App and packing tool.
QString builtApp();
QString packAppTool();

// An Xvfb server on a free display, stopped with the object. display() is
// empty when Xvfb could not be started.
class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  static bool available();
  QString display() const { return display_; }

 private:
  std::unique_ptr<QProcess> process_;
  QString display_;
};
