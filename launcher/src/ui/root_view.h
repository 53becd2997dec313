#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/client/ui_client_options.h"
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
};

// The window's root view: a blank or boot screen while preparing, then an
// error screen or the UI client view. It only ever moves forward.
class RootView : public ScreenHost {
  Q_OBJECT
 public:
  explicit RootView(RootViewInputs inputs, QWidget* parent = nullptr);

 private:
  void prepareFinished();

  RootViewInputs inputs_;
  QFutureWatcher<QString> prepareWatcher_;
  bool prepared_ = false;
};
