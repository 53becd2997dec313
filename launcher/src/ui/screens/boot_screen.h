#pragma once

#include <QLabel>
#include <QWidget>

class CircularProgressIndicator;

// A spinner above a short text, centred in the window: shown while the app
// prepares its first launch, and by the UI client view as its start-up screen
// with a message of its own.
class BootScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kIndicatorSize = 30;
  static constexpr int kStrokeWidth = 3;
  static constexpr int kGap = 10;

  explicit BootScreen(QWidget* parent = nullptr);
  BootScreen(const QString& message, QWidget* parent);

  CircularProgressIndicator* indicator() const { return indicator_; }
  QLabel* message() const { return message_; }

 private:
  CircularProgressIndicator* indicator_;
  QLabel* message_;
};
