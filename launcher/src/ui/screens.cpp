/*
 * Builds the launcher's boot, blank and error pages, each wrapped in a new AppShell without a
 * parent, which the caller must place or delete.
 */
#include "ui/screens.h"

#include "ui/app_shell.h"
#include "ui/blank_screen.h"
#include "ui/boot_screen.h"
#include "ui/error_screen.h"

QWidget* makeBootOrBlankPage(bool showBootScreen) {
  if (showBootScreen) return new AppShell(new BootScreen);
  return new AppShell(new BlankScreen);
}

QWidget* makeErrorPage(const QString& title, const QString& text) {
  return new AppShell(new ErrorScreen(title, text));
}
