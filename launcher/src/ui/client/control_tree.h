#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "ui/client/control.h"
#include "ui/client/control_host.h"
#include "ui/client/ui_client_options.h"

// Builds the widgets of a page from its JSON control tree, finds controls by
// id for updates, and passes the user's events on. Bad descriptions are
// reported through problem() and replaced by a placeholder.
class ControlTree : public QObject, private ControlHost {
  Q_OBJECT
 public:
  static constexpr int kMaxDepth = 64;

  ControlTree(std::optional<QString> assetsFolder, QList<ControlFactory> extraFactories,
              QObject* parent = nullptr);

  // Builds a whole page; the caller owns the returned widget. The ids of the
  // previous page are forgotten.
  QWidget* build(const QJsonObject& root, QWidget* parent);
  // Applies new properties to the control with that id.
  void update(const QString& id, const QJsonObject& props);
  Control* find(const QString& id) const;

 signals:
  void userEvent(const QString& id, const QString& event, const QJsonValue& value);
  void problem(const QString& text);

 private:
  QWidget* buildControl(const QJsonValue& description, QWidget* parent, int depth) override;
  void releaseControls(QWidget* subtree) override;
  void sendEvent(const QString& id, const QString& event, const QJsonValue& value) override;
  void reportProblem(const QString& text) override;
  const std::optional<QString>& assetsFolder() const override { return assetsFolder_; }

  Control* createControl(const QString& type, const QString& id, QWidget* parent, int depth,
                         const QJsonObject& props);
  QWidget* placeholder(const QString& text, QWidget* parent);

  std::optional<QString> assetsFolder_;
  QList<ControlFactory> extraFactories_;
  QHash<QString, QPointer<Control>> byId_;
};
