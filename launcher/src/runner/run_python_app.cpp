#include "runner/run_python_app.h"

#include <QDir>
#include <QFile>

#include "core/step_error.h"
#include "runner/bootstrap_script.h"
#include "runner/exit_code.h"
#include "runner/stale_sockets.h"

namespace {

constexpr qint64 kFailureCode = 100;

QString readConsoleLog(const std::optional<QString>& path) {
  if (!path) {
    return {};
  }
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

PythonAppRun::PythonAppRun(LauncherState& state, PythonRunner& runner, ProcessExit exitProcess,
                           qint64 processId)
    : state_(state), runner_(runner), exitProcess_(std::move(exitProcess)), processId_(processId) {}

QString PythonAppRun::callbackSocketPath() const {
  return QStringLiteral("stdout_%1.sock").arg(processId_);
}

QFuture<std::optional<QString>> PythonAppRun::start(const QStringList& rawArguments) {
  const QString script =
      fillBootstrapScript(bootstrapTemplate(), state_.consoleLogPath.value_or(QString()),
                          QStringLiteral("main"), argumentListText(rawArguments));
  completion_.start();
  collected_.clear();

  const QString socketPath = callbackSocketPath();
  // Launchers that were killed, and programs that ended with os._exit,
  // could not remove their socket files.
  removeStaleSockets(QDir::currentPath());
  try {
    server_.listen(socketPath);
  } catch (const StepError& error) {
    completion_.setException(error);
    completion_.finish();
    return completion_.future();
  }
  // Both socket files live only as long as the launcher; the program binds
  // the UI socket, but nobody else would remove it.
  removeOnExit(socketPath);
  if (state_.pageAddress) {
    removeOnExit(*state_.pageAddress);
  }
  state_.log(QStringLiteral("Python output Socket Server is listening on ") + socketPath);
  state_.environmentVariables.set(QStringLiteral("ORVEL_PYTHON_CALLBACK_SOCKET_ADDR"), socketPath);

  server_.onConnection = [this](const QString& address, int port) {
    state_.log(QStringLiteral("Connection from: %1:%2").arg(address).arg(port));
  };
  // Each byte becomes one character of the same code.
  server_.onData = [this](const QByteArray& bytes) { collected_ += QString::fromLatin1(bytes); };
  server_.onConnectionEnd = [this] { closeOutServer(); };

  const QString programPath =
      QDir(state_.programFolder.value_or(QString())).filePath(QStringLiteral("main.pyc"));
  runner_.run(programPath, state_.environmentVariables, script)
      .then(&server_, [this](const QString& failure) { scriptEnded(failure); });
  return completion_.future();
}

void PythonAppRun::closeOutServer() {
  reported_ = true;
  server_.close();
  const qint64 code = parseExitCode(collected_);
  if (code != kFailureCode) {
    exitProcess_(static_cast<int>(code));
    return;
  }
  // The first report of code 100 decides; the launcher keeps running.
  if (completion_.future().isFinished()) {
    return;
  }
  completion_.addResult(std::optional<QString>(readConsoleLog(state_.consoleLogPath)));
  completion_.finish();
}

void PythonAppRun::scriptEnded(const QString& failure) {
  // The bootstrap reports and closes its socket before the script ends, so
  // a report on its way is already waiting to be read.
  server_.drain();
  if (reported_) {
    return;
  }
  // Nothing will report any more: instead of waiting for good, show why
  // the script stopped.
  server_.close();
  state_.log(QStringLiteral("The program ended without reporting an exit code"));
  completion_.addResult(std::optional<QString>(
      failure.isEmpty() ? QStringLiteral("The program ended without reporting an exit code.")
                        : failure));
  completion_.finish();
}
