// Stands in for the App's root view: runs a program folder through the real
// runner and prints what runPythonApp completes with, so that tests can see
// the outcome of code 100. Like the App's UI thread, it reads the process
// environment all the while the program runs.
// Usage: launcher_run_probe PROGRAM_FOLDER CONSOLE_LOG
#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_state.h"
#include "core/process_exit.h"
#include "core/step_error.h"
#include "platform/embedded_python_runner.h"
#include "platform/platform_name.h"
#include "runner/run_python_app.h"

namespace {

[[noreturn]] void report(const char* outcome, const QString& text) {
  std::fputs(outcome, stdout);
  std::fputs(text.toUtf8().constData(), stdout);
  exitProcessNow(0);
}

// Walks every variable, as getenv does; a table freed under it is a read of
// freed memory, which the sanitizers report.
void readEnvironment() {
  std::size_t length = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    length += std::strlen(*entry);
  }
  static_cast<void>(length);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("usage: launcher_run_probe PROGRAM_FOLDER CONSOLE_LOG\n", stderr);
    return 2;
  }
  LauncherState state;
  state.debugLog = [](const QString&) {};
  state.programFolder = QString::fromLocal8Bit(argv[1]);
  state.consoleLogPath = QString::fromLocal8Bit(argv[2]);
  state.environmentVariables.set(QStringLiteral("ORVEL_APP_CONSOLE"), *state.consoleLogPath);
  state.environmentVariables.set(QStringLiteral("ORVEL_PLATFORM"), platformName());
  if (!QDir::setCurrent(*state.programFolder)) {
    return 2;
  }

  QTimer reader;
  QObject::connect(&reader, &QTimer::timeout, &readEnvironment);
  reader.start(0);

  EmbeddedPythonRunner runner;
  PythonAppRun run(state, runner, exitProcessNow, QCoreApplication::applicationPid());
  run.start({})
      .then(&app,
            [](const std::optional<QString>& text) {
              report("completed:", text.value_or(QString()));
            })
      .onFailed(&app, [](const StepError& error) { report("failed:", error.text()); });
  return QCoreApplication::exec();
}
