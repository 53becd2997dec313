#pragma once

// What the launcher's window shows over the app's life: the root view moves
// from the blank or boot screen to an error screen or, once the app is
// prepared, to the UI client view (developer mode) or the run view (normal
// mode), which follows the Python program's run. Both are screen hosts.
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QStackedLayout>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include "core/launcher_state.h"
#include "ui/client/ui_client_options.h"

class UiClientView;

// The launcher's exit status when the user closes the window on a failure.
// The program's own codes pass through unchanged (the process ends with
// them at once); these are for the screens that stay until the user quits.

// The program reported failure (code 100) and its console log is shown:
// the launcher ends with the code the program gave.
inline constexpr int kProgramFailureStatus = 100;

// The launcher could not start the program, or the program never served its
// interface: the conventional failure status, as for any command that could
// not do its job.
inline constexpr int kStartFailureStatus = 1;

// How long a program may take to serve its first page before the view says
// so. Starts measured on a loaded machine stay under two seconds; five gives
// room for a slow first import without leaving the author before an empty
// window for long.
inline constexpr std::chrono::milliseconds kStartNoticeDelay(5000);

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

// Follows the Python program's run: the UI client view while it runs, the
// "Error running app" screen when it reports failure or cannot be started.
class RunView : public ScreenHost {
  Q_OBJECT
 public:
  // Starts the run at once; this view is made once per process. The console
  // log, when known, is offered if the program is slow to serve its page.
  RunView(const std::function<QFuture<std::optional<QString>>()>& runPythonApp,
          const UiClientOptions& uiClientOptions, std::optional<QString> consoleLogPath = {},
          std::chrono::milliseconds startNoticeDelay = kStartNoticeDelay,
          QWidget* parent = nullptr);

  // The launcher's exit status when the user closes the window now: 0
  // while the program's interface is up, non-zero on an error screen or
  // when the program never showed a page.
  int closingStatus() const;

 signals:
  // There is something to show: the program's first page, an error screen
  // or the notice that the program is slow to start.
  void readyToShow();

 private:
  void runFinished();
  void showFailure(const QString& text, int status);
  void noticeSlowStart();

  QFuture<std::optional<QString>> run_;
  QFutureWatcher<std::optional<QString>> runWatcher_;
  QPointer<UiClientView> clientView_;
  std::optional<QString> consoleLogPath_;
  DebugLog log_;
  QTimer startNotice_;
  bool ended_ = false;
  int failureStatus_ = 0;
};

// What the root view follows and asks for. Start-up fills it in main.
struct RootViewInputs {
  // prepareApp's result, already started; fails with a StepError.
  QFuture<QString> prepareResult;
  bool showAppBootScreen = false;
  // Read once prepareApp has completed: true when the working argument list
  // is not empty.
  std::function<bool()> isDeveloperMode;
  // Called once, in normal mode, when prepareApp has completed. Completes
  // with the console log text on code 100, fails with a StepError.
  std::function<QFuture<std::optional<QString>>()> runPythonApp;
  // Read when the UI client view is created.
  std::function<UiClientOptions()> uiClientOptions;
  // Read when the program is started: its console log, offered when it is
  // slow to show its interface.
  std::function<std::optional<QString>()> consoleLogPath;
};

// The window's root view: a blank or boot screen while preparing, then an
// error screen or the UI client view. It only ever moves forward.
class RootView : public ScreenHost {
  Q_OBJECT
 public:
  explicit RootView(RootViewInputs inputs, QWidget* parent = nullptr);

  // The launcher's exit status when the user closes the window now: non-zero
  // on an error screen and while the program has not shown its interface.
  int closingStatus() const;

 signals:
  // Emitted once, when the window first has something to show: the boot
  // screen, an error screen, the program's first page, or the notice that
  // it is slow to start (at the latest after kStartNoticeDelay).
  void readyToShow();

 private:
  void prepareFinished();
  void markReady();

  RootViewInputs inputs_;
  QPointer<RunView> runView_;
  int failureStatus_ = 0;
  QFutureWatcher<QString> prepareWatcher_;
  bool prepared_ = false;
  bool readyAnnounced_ = false;
  QTimer readyAtLatest_;
};
