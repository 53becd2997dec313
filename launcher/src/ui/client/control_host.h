#pragma once

#include <QJsonValue>
#include <QString>
#include <QWidget>

#include <optional>

// What a control needs from the tree it lives in.
class ControlHost {
 public:
  virtual ~ControlHost() = default;

  // Builds a child control from its JSON description; never null (a
  // placeholder stands in for a bad description, which is reported).
  virtual QWidget* buildControl(const QJsonValue& description, QWidget* parent, int depth) = 0;
  // Forgets the ids of every control inside the subtree, which is going away.
  virtual void releaseControls(QWidget* subtree) = 0;
  virtual void sendEvent(const QString& id, const QString& event, const QJsonValue& value) = 0;
  virtual void reportProblem(const QString& text) = 0;
  virtual const std::optional<QString>& assetsFolder() const = 0;
};
