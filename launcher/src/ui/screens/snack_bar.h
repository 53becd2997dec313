#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>

// A short message that floats over the bottom of its parent and hides itself
// after a while. A new message replaces the one on screen.
class SnackBar : public QWidget {
  Q_OBJECT
 public:
  explicit SnackBar(QWidget* parent);

  void showMessage(const QString& text, std::chrono::milliseconds duration);

  QString text() const { return label_->text(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void placeInParent();

  QLabel* label_;
  QTimer hideTimer_;
};
