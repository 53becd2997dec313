#include "ui/screen_host.h"

ScreenHost::ScreenHost(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
  stack_->setContentsMargins(0, 0, 0, 0);
}

void ScreenHost::showScreen(QWidget* screen) {
  QWidget* previous = stack_->currentWidget();
  stack_->addWidget(screen);
  stack_->setCurrentWidget(screen);
  if (previous) {
    stack_->removeWidget(previous);
    previous->hide();
    previous->deleteLater();  // it may be the sender of the signal that got us here
  }
}
