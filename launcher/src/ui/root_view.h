#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/client/ui_client_options.h"
#include "ui/run_view.h"
#include "ui/screen_host.h"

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
