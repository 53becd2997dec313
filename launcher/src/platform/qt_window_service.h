#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/window_service.h"

// Window manager service for one top-level Qt widget.
class QtWindowService : public WindowService {
 public:
  explicit QtWindowService(QWidget& window) : window_(&window) {}

  QFuture<void> initialise() override;
  QFuture<void> waitUntilReadyToShow(std::function<void()> onReady) override;
  void show() override;
  void focus() override;
  void setSkipTaskbar(bool skip) override;

 private:
  QPointer<QWidget> window_;
};
