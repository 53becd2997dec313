#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <optional>

// The text the error screen shows for a failure: a StepError's text, what()
// for any other exception.
QString failureText(const std::exception_ptr& error);

// The failure text of a finished future, or nothing when it succeeded.
template <typename T>
std::optional<QString> stepFailure(QFuture<T> future) {
  try {
    future.waitForFinished();  // rethrows the exception the step failed with
  } catch (...) {
    return failureText(std::current_exception());
  }
  if (future.isCanceled()) {
    return QStringLiteral("The step was cancelled.");
  }
  return std::nullopt;
}
