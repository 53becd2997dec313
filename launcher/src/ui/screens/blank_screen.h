#pragma once

#include <QWidget>

// An empty page, shown while the app prepares without a boot screen.
class BlankScreen : public QWidget {
  Q_OBJECT
 public:
  explicit BlankScreen(QWidget* parent = nullptr) : QWidget(parent) {}
};
