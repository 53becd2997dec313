#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

// A ring-shaped progress indicator. Without a value it spins (indeterminate);
// with a value in [0, 1] it shows that fraction of the ring.
class CircularProgressIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit CircularProgressIndicator(QWidget* parent = nullptr);

  void setStrokeWidth(int width);

  std::optional<double> value() const { return value_; }
  void setValue(std::optional<double> value);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateAnimation();

  int strokeWidth_ = 4;
  std::optional<double> value_;
  QTimer frameTimer_;
  QElapsedTimer clock_;
};
