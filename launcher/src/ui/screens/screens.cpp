#include "ui/screens/screens.h"

#include "ui/screens/app_shell.h"
#include "ui/screens/boot_screen.h"
#include "ui/screens/error_screen.h"

QWidget* makeBootOrBlankScreen(bool showBootScreen) {
  if (showBootScreen) {
    return new AppShell(new BootScreen);
  }
  return new AppShell(new BlankScreen);
}

QWidget* makeErrorScreen(const QString& title, const QString& text) {
  return new AppShell(new ErrorScreen(title, text));
}
