/*
 * Puts each launcher screen into a new AppShell and returns it without a parent, so the caller has
 * to take ownership, for example by adding it to a layout.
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
  // Adding the page makes it a child of the shell, which then deletes it.
  layout->addWidget(page_);
}

QWidget* makeBootOrBlankScreen(bool showBootScreen) {
  if (showBootScreen) {
    return new AppShell(new BootScreen);
  }
  return new AppShell(new BlankScreen);
}

QWidget* makeErrorScreen(const QString& title, const QString& text) {
  return new AppShell(new ErrorScreen(title, text));
}
