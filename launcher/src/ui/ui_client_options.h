#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// Builds a widget for a control type that the UI client view does not know
// itself; returns null when the type is not its own.
using ControlFactory =
    std::function<QWidget*(const QString& type, const QJsonObject& properties, QWidget* parent)>;

// The five values the launcher hands to the UI client view.
struct UiClientOptions {
  QString pageAddress;
  std::optional<QString> assetsFolder;
  bool showStartupScreen = false;
  QString startupMessage;
  QList<ControlFactory> extraControlFactories;
};
