/*
 * Paints a ring that either shows a fixed fraction or spins. Setting a value, showing and hiding
 * all go through updateAnimation, which runs the frame timer only for a visible widget without a
 * value. A tick merely requests a repaint; paintEvent works out the arc from the elapsed time, so
 * late or merged frames do not slow the spin.
 */
#include "ui/screens/circular_progress_indicator.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kFrameMs = 16;
constexpr double kTurnMs = 1400.0;  // one full turn of the spinning arc
}  // namespace

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent) : QWidget(parent) {
  frameTimer_.setInterval(kFrameMs);
  connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CircularProgressIndicator::setStrokeWidth(int width) {
  strokeWidth_ = std::max(1, width);
  update();
}

void CircularProgressIndicator::setValue(std::optional<double> value) {
  if (value) {
    value = std::clamp(*value, 0.0, 1.0);
  }
  value_ = value;
  updateAnimation();
  update();
}

QSize CircularProgressIndicator::sizeHint() const { return {36, 36}; }

void CircularProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateAnimation();
}

void CircularProgressIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateAnimation();
}

// Frames are only drawn while the spinner is on screen.
void CircularProgressIndicator::updateAnimation() {
  const bool spin = isVisible() && !value_;
  // Without the isActive check, a repeated call would restart the clock and make the arc jump back
  // to its start.
  if (spin && !frameTimer_.isActive()) {
    clock_.start();
    frameTimer_.start();
  } else if (!spin) {
    frameTimer_.stop();
  }
}

void CircularProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int side = std::min(width(), height());
  const double inset = strokeWidth_ / 2.0;
  // Half the stroke falls outside the path, so the ring is inset by that half: a side of 30 with a
  // stroke of 3 gives a 27 px ring at offset 1.5.
  const QRectF ring((width() - side) / 2.0 + inset, (height() - side) / 2.0 + inset,
                    side - strokeWidth_, side - strokeWidth_);
  QPen pen(palette().color(QPalette::Highlight), strokeWidth_);
  pen.setCapStyle(Qt::FlatCap);

  // Angles are in 1/16 degree, counter-clockwise from three o'clock.
  int start = 90 * 16;
  int span = 0;
  if (value_) {
    QColor track = pen.color();
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, strokeWidth_));
    painter.drawEllipse(ring);
    // Negative spans run clockwise: 0.25 gives -1440, a quarter turn from twelve o'clock.
    span = -static_cast<int>(std::lround(*value_ * 360 * 16));
  } else {
    const double t = clock_.isValid() ? clock_.elapsed() / kTurnMs : 0.0;
    const double phase = t - std::floor(t);
    // The arc grows and shrinks while it turns, between 20 and 270 degrees.
    const double sweep = 20 + 250 * (0.5 - 0.5 * std::cos(phase * 2 * M_PI));
    // Uses t, not phase: the start moves 1.5 turns per kTurnMs, so a wrapped phase would make it
    // jump half a turn each cycle.
    start = static_cast<int>(std::lround((90 - t * 360 * 1.5) * 16)) % (360 * 16);
    span = -static_cast<int>(std::lround(sweep * 16));
  }
  painter.setPen(pen);
  if (span != 0) {
    painter.drawArc(ring, start, span);
  }
}
