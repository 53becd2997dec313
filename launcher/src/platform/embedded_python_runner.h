#pragma once

#include <thread>

#include "platform/python_runner.h"

// Runs the program in the embedded CPython on a thread of its own. One run
// per process. The interpreter is never finalised: the program lives until
// the process ends, and the thread is not joined (the process ends with
// exitProcessNow, not by returning from main).
class EmbeddedPythonRunner : public PythonRunner {
 public:
  EmbeddedPythonRunner() = default;
  ~EmbeddedPythonRunner() override;
  EmbeddedPythonRunner(const EmbeddedPythonRunner&) = delete;
  EmbeddedPythonRunner& operator=(const EmbeddedPythonRunner&) = delete;

  QFuture<QString> run(const QString& programPath, const EnvironmentMap& environment,
                       const QString& script) override;

 private:
  std::thread thread_;
};
