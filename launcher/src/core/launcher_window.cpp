#include "core/launcher_window.h"

#include <QCoreApplication>
#include <QSettings>

#include <chrono>
#include <memory>

namespace {

// The launcher's own settings, apart from the program's storage folder.
std::unique_ptr<QSettings> launcherSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("orvel"), QStringLiteral("launcher"));
}

// A user dragging the window's edge resizes it many times a second; the
// size is written once the dragging has paused.
constexpr std::chrono::milliseconds kSizeSaveDelay(300);

QString sizeSetting(const QString& key) { return key + QStringLiteral("/windowSize"); }

}  // namespace

LauncherWindow::LauncherWindow(QString sizeKey) : sizeKey_(std::move(sizeKey)) {
  // The process often ends without closing the window (the program's
  // sys.exit), so the size is kept as it changes rather than at the end.
  sizeSave_.setSingleShot(true);
  connect(&sizeSave_, &QTimer::timeout, this, &LauncherWindow::saveSize);
}

std::optional<QSize> LauncherWindow::lastSize() const {
  const QSize size = launcherSettings()->value(sizeSetting(sizeKey_)).toSize();
  return size.isValid() && !size.isEmpty() ? std::optional<QSize>(size) : std::nullopt;
}

void LauncherWindow::showWhenReady() {
  showAsked_ = true;
  if (contentReady_) {
    showNow();
  }
}

void LauncherWindow::focusWhenShown() {
  focusAsked_ = true;
  if (isVisible()) {
    raise();
    activateWindow();
  }
}

void LauncherWindow::contentReady() {
  if (contentReady_) {
    return;
  }
  contentReady_ = true;
  if (showAsked_) {
    showNow();
  }
}

void LauncherWindow::showNow() {
  show();
  if (focusAsked_) {
    raise();
    activateWindow();
  }
}

void LauncherWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible()) {
    sizeSave_.start(kSizeSaveDelay);
  }
}

void LauncherWindow::saveSize() {
  if (isVisible()) {
    launcherSettings()->setValue(sizeSetting(sizeKey_), size());
  }
}

void LauncherWindow::closeEvent(QCloseEvent* event) {
  sizeSave_.stop();
  saveSize();
  event->accept();
  QCoreApplication::quit();
}

QRect firstWindowGeometry(const QRect& available, std::optional<QSize> lastSize) {
  const QSize size = lastSize ? lastSize->boundedTo(available.size())
                              : (available.size() * 0.8).boundedTo(kLargestFirstSize);
  QRect geometry(QPoint(), size);
  geometry.moveCenter(available.center());
  return geometry;
}
