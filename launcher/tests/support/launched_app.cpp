/*
 * Starts the built programs as separate processes and gives them what they need: a private install
 * folder, packed data and an X display. Packing goes through runProgram, which blocks until the
 * child ends or is killed and then collects its output. XvfbServer keeps its own process running
 * until it is destroyed. Failures come back as values, such as a false result or an empty display,
 * rather than as gtest assertions.
 */
#include "launched_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

QString builtApp() { return QStringLiteral(LAUNCHER_APP_PATH); }
QString packAppTool() { return QStringLiteral(LAUNCHER_PACK_APP_PATH); }

// QFile::copy carries the permissions over, so the copy can still be executed.
InstalledApp::InstalledApp() { QFile::copy(builtApp(), executable()); }

QString InstalledApp::executable() const { return dir_.filePath(QStringLiteral("App")); }
QString InstalledApp::dataFolder() const { return dir_.filePath(QStringLiteral("data")); }

bool InstalledApp::packProgram(const QString& programFolder, const QStringList& modules) const {
  QStringList arguments{QStringLiteral("--output"),
                        QDir(dataFolder()).filePath(QStringLiteral("app"))};
  for (const QString& module : modules) {
    arguments << QStringLiteral("--module") << module;
  }
  arguments << programFolder;
  // Large programs take a few seconds on a busy machine.
  constexpr int kPackTimeoutMs = 60000;
  const AppRun run = runProgram(packAppTool(), arguments, QProcessEnvironment::systemEnvironment(),
                                kPackTimeoutMs);
  // Both parts are needed: a run that was cut off by the timeout is a failure whatever its exit
  // code says.
  return run.finished && run.exitCode == 0;
}

AppRun runProgram(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment, int timeoutMs) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  AppRun run;
  run.finished = process.waitForFinished(timeoutMs);
  if (!run.finished) {
    process.kill();
    // kill() only sends the signal. Waiting again lets the process end, so that its exit status
    // and remaining output can be read below.
    process.waitForFinished();
  }
  // The exit code means something only after a normal exit, so a crashed or killed program gives
  // -1.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.errors = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

bool XvfbServer::available() {
  return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

XvfbServer::XvfbServer() {
  if (!available()) {
    return;
  }
  process_ = std::make_unique<QProcess>();
  // With -displayfd, Xvfb picks a free display and writes its number. Without
  // -noreset the server resets whenever its last client leaves, and refuses
  // connections meanwhile: a test's short-lived xdotool calls would then make
  // the launcher's own connection fail now and then.
  process_->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24")});
  if (!process_->waitForStarted(5000)) {
    return;
  }
  QByteArray number;
  // The number can arrive in pieces, for instance "9" and then "9\n"; the newline marks its end.
  // The 5 seconds apply to each wait, not to the whole loop.
  while (!number.contains('\n') && process_->waitForReadyRead(5000)) {
    number += process_->readAllStandardOutput();
  }
  if (number.trimmed().isEmpty()) {
    return;
  }
  // Output of "99\n" becomes the display name ":99".
  display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

XvfbServer::~XvfbServer() {
  if (process_ && process_->state() != QProcess::NotRunning) {
    // Asked politely first, so that Xvfb can remove its lock file and socket; it is killed if it
    // is still running after 3 seconds.
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
      process_->kill();
      process_->waitForFinished();
    }
  }
}

bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  // The condition is tested before the deadline, so it is tried at least once even with a time of
  // 0.
  while (!condition()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QThread::msleep(20);
  }
  return true;
}
