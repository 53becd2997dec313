/*
 * Floats a message bar over its parent by setting its own geometry. Showing a message fits the bar
 * to the text, raises it and starts a one-shot timer that hides it. An event filter on the parent
 * places it again when the parent resizes.
 */
#include "ui/screens/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr int kMargin = 8;
constexpr int kMaxWidth = 560;
}  // namespace

SnackBar::SnackBar(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
  // Inverted colours keep the bar readable over both light and dark pages.
  QPalette inverted = palette();
  // Both colours come from the widget's still unchanged palette, so the first assignment does not
  // spoil the second.
  inverted.setColor(QPalette::WindowText, palette().color(QPalette::Window));
  inverted.setColor(QPalette::Window, palette().color(QPalette::WindowText));
  setPalette(inverted);
  label_->setPalette(inverted);
  label_->setWordWrap(true);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->addWidget(label_);

  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
  parent->installEventFilter(this);
  hide();
}

void SnackBar::showMessage(const QString& text, std::chrono::milliseconds duration) {
  label_->setText(text);
  placeInParent();
  show();
  raise();
  // Starting a running timer restarts it, so a replacing message gets its full duration.
  hideTimer_.start(duration);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
    placeInParent();
  }
  return QWidget::eventFilter(watched, event);
}

void SnackBar::placeInParent() {
  const QWidget* host = parentWidget();
  // A host 400 px wide gives min(560, 384) = 384 at x = 8; one of 1000 px gives 560 at x = 220.
  const int width = std::min(kMaxWidth, host->width() - 2 * kMargin);
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((host->width() - width) / 2, host->height() - height - kMargin, width, height);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  painter.fillPath(path, palette().color(QPalette::Window));
}
