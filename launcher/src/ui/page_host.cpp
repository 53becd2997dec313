#include "ui/page_host.h"

PageHost::PageHost(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
  stack_->setContentsMargins(0, 0, 0, 0);
}

void PageHost::showPage(QWidget* page) {
  QWidget* previous = stack_->currentWidget();
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
  if (previous) {
    stack_->removeWidget(previous);
    previous->hide();
    previous->deleteLater();  // it may be the sender of the signal that got us here
  }
}
