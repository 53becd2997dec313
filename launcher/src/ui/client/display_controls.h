#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

class Control;
class ControlHost;

// Makes a "text", "image" or "progress" control, or returns null for another
// type. props are read only for what is fixed once built ("ring").
Control* createDisplayControl(const QString& type, ControlHost& host, const QString& id,
                              QWidget* parent, const QJsonObject& props);
