#pragma once

#include <QStackedLayout>
#include <QWidget>

// A view that shows one screen at a time and replaces it as it moves on; the
// screen it leaves is deleted.
class ScreenHost : public QWidget {
  Q_OBJECT
 public:
  explicit ScreenHost(QWidget* parent = nullptr);

  QWidget* currentScreen() const { return stack_->currentWidget(); }

 protected:
  void showScreen(QWidget* screen);

 private:
  QStackedLayout* stack_;
};
