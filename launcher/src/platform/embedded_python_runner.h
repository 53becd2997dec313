#pragma once

#include <QByteArray>
#include <QFuture>

#include <future>
#include <thread>
#include <utility>
#include <vector>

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

  // Starts the interpreter now, with the modules every program's start-up
  // imports, while the launcher sets up its window and folders: the
  // program then starts without waiting for Python's own start. Optional;
  // run() starts it otherwise. It sets the interpreter's part of the locale
  // on the calling thread, then starts the rest on its own: call it with the
  // locale already set from the environment (setlocale(LC_ALL, "")), so
  // that the toolkit, starting meanwhile, sets the same one again.
  void startInterpreter();

  QFuture<QString> run(const QString& programPath, const EnvironmentMap& environment,
                       const QString& script) override;

 private:
  struct Request {
    QByteArray programFolder;
    QByteArray script;
    std::vector<std::pair<QByteArray, QByteArray>> environment;
  };

  std::thread thread_;
  std::promise<Request> request_;
  QFuture<QString> ended_;
  bool requested_ = false;
};
