/*
 * Makes the launcher's screens by wrapping a new page in a shell that paints the window colour
 * behind it, and derives the two fonts from a base font.
 */
#include "ui/screens/screens.h"

#include <QLocale>
#include <QVBoxLayout>

#include "ui/screens/boot_screen.h"
#include "ui/screens/error_screen.h"

AppShell::AppShell(QWidget* page, QWidget* parent) : QWidget(parent), page_(page) {
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The layout reparents the page to the shell, so deleting the shell deletes the page too.
  layout->addWidget(page_);
}

namespace text_styles {

namespace {
QFont styled(const QFont& base, int pixelSize, QFont::Weight weight, qreal letterSpacing) {
  QFont font(base);
  // The pixel size replaces whatever size the base font carried; its family is kept.
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}
}  // namespace

QFont mediumTitle(const QFont& base) { return styled(base, 16, QFont::Medium, 0.15); }

QFont smallBody(const QFont& base) { return styled(base, 12, QFont::Normal, 0.4); }

}  // namespace text_styles

QWidget* makeBootOrBlankScreen(bool showBootScreen) {
  if (showBootScreen) {
    return new AppShell(new BootScreen);
  }
  return new AppShell(new BlankScreen);
}

QWidget* makeErrorScreen(const QString& title, const QString& text) {
  return new AppShell(new ErrorScreen(title, text));
}
