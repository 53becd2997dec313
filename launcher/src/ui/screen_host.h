#pragma once

// What the root view and the run view share: a host that moves from screen to
// screen, and the text a failed step shows on the error screen.
#include <QFuture>
#include <QStackedLayout>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

// A view that shows one screen at a time and replaces it as it moves on; the
// screen it leaves is deleted.
class ScreenHost : public QWidget {
  Q_OBJECT
 public:
  explicit ScreenHost(QWidget* parent = nullptr);

  QWidget* currentScreen() const { return stack_->currentWidget(); }

 protected:
  void showScreen(QWidget* screen);

 private:
  QStackedLayout* stack_;
};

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
