#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include "core/step_error.h"
#include "qt_printers.h"

// Runs the event loop until the future has finished or the time is up;
// true when it finished.
template <typename T>
bool waitFor(const QFuture<T>& future, int milliseconds = 5000) {
  QDeadlineTimer deadline(milliseconds);
  while (!future.isFinished() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return future.isFinished();
}

// The text of the StepError a failed future holds, or "" when it did not
// fail with one.
template <typename T>
QString failureText(QFuture<T> future) {
  try {
    future.waitForFinished();
  } catch (const StepError& error) {
    return error.text();
  } catch (...) {
    return QStringLiteral("<not a StepError>");
  }
  return {};
}
