#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>

#include "core/step_error.h"
#include "qt_printers.h"

// Runs this process's event loop, deferred deletions included, until the condition
// holds or the time is up; true when it held.
template <typename Condition>
bool runEventsUntil(const Condition& holds, int milliseconds = 5000) {
  QDeadlineTimer deadline(milliseconds);
  while (!holds()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  }
  return true;
}

// Runs the event loop until the future has finished or the time is up;
// true when it finished.
template <typename T>
bool waitFor(const QFuture<T>& future, int milliseconds = 5000) {
  return runEventsUntil([&future] { return future.isFinished(); }, milliseconds);
}

// Waits as runEventsUntil does for `actual == expected`, then compares the two,
// so that a failure shows both.
#define EXPECT_EVENTUALLY_EQ(actual, expected)              \
  do {                                                      \
    runEventsUntil([&] { return (actual) == (expected); }); \
    EXPECT_EQ(actual, expected);                            \
  } while (false)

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
