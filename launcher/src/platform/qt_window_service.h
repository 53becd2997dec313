#pragma once

#include <QPointer>

#include "core/launcher_window.h"
#include "platform/window_service.h"

// Window manager service for the launcher's window. Showing it and giving it
// the focus take effect once the window has its first content.
class QtWindowService : public WindowService {
 public:
  explicit QtWindowService(LauncherWindow& window) : window_(&window) {}

  QFuture<void> initialise() override;
  QFuture<void> waitUntilReadyToShow(std::function<void()> onReady) override;
  void show() override;
  void focus() override;
  void setSkipTaskbar(bool skip) override;

 private:
  QPointer<LauncherWindow> window_;
};
