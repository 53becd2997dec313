#pragma once

#include <QFuture>
#include <QString>

#include "core/launcher_state.h"

// Runs the application's Python program inside the launcher's process.
class PythonRunner {
 public:
  virtual ~PythonRunner() = default;

  // Starts script in an interpreter whose environment is the launcher's plus
  // environment, with the folder of programPath importable. Returns at once;
  // the program runs on its own. The result completes when the script has
  // ended: with "" when it ran to its end, otherwise with what the
  // interpreter reports about why it stopped (an exception's traceback, or
  // why the interpreter did not start).
  virtual QFuture<QString> run(const QString& programPath, const EnvironmentMap& environment,
                               const QString& script) = 0;
};
