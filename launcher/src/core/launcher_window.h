#pragma once

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

// The launcher's top-level window. Closing it ends the application, whatever
// other top-level widgets exist at that moment: Qt's own rule quits only
// when no other top-level widget is visible.
class LauncherWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    QCoreApplication::quit();
  }
};
