#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>

// Builds a widget for a control type that the UI client view does not know
// itself; returns null when the type is not its own.
using ControlFactory =
    std::function<QWidget*(const QString& type, const QJsonObject& properties, QWidget* parent)>;
