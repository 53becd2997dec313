#pragma once

// What the launcher's own screens share: the shell they are shown in, the
// blank screen, the two type styles, and the functions that make a screen.
#include <QFont>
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

// The type styles of the launcher's screens, derived from the widget's own
// font so that the family follows the desktop.
namespace text_styles {

// Headings such as an error screen's title: 16 px, medium weight.
QFont mediumTitle(const QFont& base);
// Secondary body text such as the boot message or a console log: 12 px.
QFont smallBody(const QFont& base);

}  // namespace text_styles

// The launcher's screens, each as the only page of an application shell.
QWidget* makeBootOrBlankScreen(bool showBootScreen);
QWidget* makeErrorScreen(const QString& title, const QString& text);
