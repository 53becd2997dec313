/*
 * Stacks a fixed-size spinner above a short text and keeps the pair centred in the widget.
 */
#include "ui/screens/boot_screen.h"

#include <QVBoxLayout>

#include "ui/screens/circular_progress_indicator.h"
#include "ui/screens/screens.h"

BootScreen::BootScreen(QWidget* parent)
    : BootScreen(QStringLiteral("Preparing the app for its first launch\u2026"), parent) {}

BootScreen::BootScreen(const QString& message, QWidget* parent)
    : QWidget(parent),
      indicator_(new CircularProgressIndicator(this)),
      message_(new QLabel(message, this)) {
  indicator_->setFixedSize(kIndicatorSize, kIndicatorSize);
  indicator_->setStrokeWidth(kStrokeWidth);
  message_->setFont(text_styles::smallBody(font()));
  message_->setAlignment(Qt::AlignCenter);

  auto* column = new QVBoxLayout(this);
  column->setSpacing(0);
  // This stretch and the equal one at the end split the spare height: with 100 px left over, 50 go
  // above the pair and 50 below.
  column->addStretch(1);
  column->addWidget(indicator_, 0, Qt::AlignHCenter);
  column->addSpacing(kGap);
  column->addWidget(message_, 0, Qt::AlignHCenter);
  column->addStretch(1);
}
