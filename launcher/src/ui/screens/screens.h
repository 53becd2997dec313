#pragma once

#include <QString>
#include <QWidget>

// The launcher's screens, each as the only page of an application shell.
QWidget* makeBootOrBlankScreen(bool showBootScreen);
QWidget* makeErrorScreen(const QString& title, const QString& text);
