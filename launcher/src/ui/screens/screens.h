#pragma once

#include <QString>
#include <QWidget>

// An empty page, shown while the app prepares without a boot screen.
class BlankScreen : public QWidget {
  Q_OBJECT
 public:
  explicit BlankScreen(QWidget* parent = nullptr) : QWidget(parent) {}
};

// The launcher's screens, each as the only page of an application shell.
QWidget* makeBootOrBlankScreen(bool showBootScreen);
QWidget* makeErrorScreen(const QString& title, const QString& text);
