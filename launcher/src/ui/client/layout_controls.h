#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

class Control;
class ControlHost;

// Makes a "column", "row", "grid", "tabs" or "splitter" control, or returns
// null for another type. props are read only for what is fixed once built
// ("scroll", "vertical").
Control* createLayoutControl(const QString& type, ControlHost& host, const QString& id,
                             QWidget* parent, int depth, const QJsonObject& props);
