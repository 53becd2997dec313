#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/launcher_state.h"
#include "core/process_exit.h"
#include "platform/python_runner.h"
#include "runner/callback_server.h"

// One run of the application's Python program and its exit channel. Lives
// on the UI thread for the rest of the process.
class PythonAppRun {
 public:
  PythonAppRun(LauncherState& state, PythonRunner& runner, ProcessExit exitProcess,
               qint64 processId);
  PythonAppRun(const PythonAppRun&) = delete;
  PythonAppRun& operator=(const PythonAppRun&) = delete;

  // runPythonApp: binds the callback socket and starts the program. Completes
  // with the console log's text when the program reports code 100, or with
  // what the interpreter reported when the script ended without reporting a
  // code; fails with a StepError when the socket cannot be set up, and
  // otherwise never completes (the process ends with the program's code).
  QFuture<std::optional<QString>> start(const QStringList& rawArguments);

  // The callback socket's path, relative to the program folder.
  QString callbackSocketPath() const;

 private:
  void closeOutServer();
  void scriptEnded(const QString& failure);

  LauncherState& state_;
  PythonRunner& runner_;
  ProcessExit exitProcess_;
  qint64 processId_;
  QPromise<std::optional<QString>> completion_;
  QString collected_;
  bool reported_ = false;
  CallbackServer server_;
};
