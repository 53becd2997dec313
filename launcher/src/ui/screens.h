#pragma once

#include <QString>
#include <QWidget>

// The launcher's screens, each as the only page of an application shell.
QWidget* makeBootOrBlankPage(bool showBootScreen);
QWidget* makeErrorPage(const QString& title, const QString& text);
