#pragma once

#include <QString>
#include <QWidget>

// An empty page, shown while the app prepares without a boot screen.
class BlankScreen : public QWidget {
  Q_OBJECT
 public:
  explicit BlankScreen(QWidget* parent = nullptr) : QWidget(parent) {}
};

// The plain frame the launcher's own screens are shown in: one page filling
// the shell, the window colour behind it, and the shell's fixed locale,
// English (United States).
class AppShell : public QWidget {
  Q_OBJECT
 public:
  explicit AppShell(QWidget* page, QWidget* parent = nullptr);

  QWidget* page() const { return page_; }

 private:
  QWidget* page_;
};

// The launcher's screens, each as the only page of an application shell.
QWidget* makeBootOrBlankScreen(bool showBootScreen);
QWidget* makeErrorScreen(const QString& title, const QString& text);
