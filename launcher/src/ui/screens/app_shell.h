#pragma once

#include <QWidget>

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
