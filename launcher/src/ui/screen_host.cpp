#include "ui/screen_host.h"

#include <QUnhandledException>

#include "core/step_error.h"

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

QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StepError& e) {
    return e.text();
  } catch (const QUnhandledException& e) {
    // A plain exception thrown inside a Qt Concurrent task arrives wrapped.
    if (e.exception()) {
      return failureText(e.exception());
    }
    return QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}
