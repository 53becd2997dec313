#pragma once

#include <QLabel>
#include <QWidget>

class CircularProgressIndicator;

// Shown while the app prepares its first launch: a spinner and a short text,
// centred in the window.
class BootScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kIndicatorSize = 30;
  static constexpr int kStrokeWidth = 3;
  static constexpr int kGap = 10;

  explicit BootScreen(QWidget* parent = nullptr);

  CircularProgressIndicator* indicator() const { return indicator_; }
  QLabel* message() const { return message_; }

 private:
  CircularProgressIndicator* indicator_;
  QLabel* message_;
};
