#pragma once

#include <QFuture>

#include <functional>

// The window manager service start-up talks to.
class WindowService {
 public:
  virtual ~WindowService() = default;

  virtual QFuture<void> initialise() = 0;
  // Runs onReady once the window can be shown; the result completes after
  // onReady has run.
  virtual QFuture<void> waitUntilReadyToShow(std::function<void()> onReady) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  // With skip set, the application has no task bar entry.
  virtual void setSkipTaskbar(bool skip) = 0;
};
