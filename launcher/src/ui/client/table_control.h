#pragma once

#include <QString>
#include <QWidget>

class Control;
class ControlHost;

// Makes a "table" control.
Control* createTableControl(ControlHost& host, const QString& id, QWidget* parent);
