/*
 * Turns a JSON description into widgets. build() starts at depth 0, and a control that holds
 * children can come back to buildControl() through the host interface with a greater depth. A bad
 * description does not stop the build, because a placeholder label takes its place in the page.
 * byId_ holds guarded pointers, so a control that was destroyed with its page reads back as null.
 * What the user does and what goes wrong both leave as signals.
 */
#include "ui/client/control_tree.h"

#include <QLabel>

ControlTree::ControlTree(std::optional<QString> assetsFolder, QList<ControlFactory> extraFactories,
                         QObject* parent)
    : QObject(parent),
      assetsFolder_(std::move(assetsFolder)),
      extraFactories_(std::move(extraFactories)) {}

QWidget* ControlTree::build(const QJsonObject& root, QWidget* parent) {
  // Cleared before building, so that an id of the previous page does not count as a duplicate on
  // the new one.
  byId_.clear();
  return buildControl(root, parent, 0);
}

void ControlTree::update(const QString& id, const QJsonObject& props) {
  Control* control = find(id);
  if (!control) {
    reportProblem(QStringLiteral("Update for an unknown control id \"%1\".").arg(id));
    return;
  }
  control->apply(props);
}

// An id that was never added and a control that has since been destroyed both give null here.
Control* ControlTree::find(const QString& id) const { return byId_.value(id).data(); }

QWidget* ControlTree::buildControl(const QJsonValue& description, QWidget* parent, int depth) {
  if (!description.isObject()) {
    return placeholder(QStringLiteral("A control must be a JSON object."), parent);
  }
  // The root has depth 0, so depth 64 is still built and depth 65 becomes a placeholder. This
  // bounds the recursion.
  if (depth > kMaxDepth) {
    return placeholder(QStringLiteral("Controls are nested more than %1 deep.").arg(kMaxDepth),
                       parent);
  }
  const QJsonObject props = description.toObject();
  const QJsonValue type = props.value(QLatin1String("type"));
  if (!type.isString()) {
    return placeholder(QStringLiteral("A control needs a \"type\" string."), parent);
  }
  const QJsonValue idValue = props.value(QLatin1String("id"));
  if (!idValue.isUndefined() && !idValue.isNull() && !idValue.isString()) {
    reportProblem(QStringLiteral("A %1 has an \"id\" that is not a string; it gets no id.")
                      .arg(type.toString()));
  }
  QString id = idValue.toString();
  // An entry whose control is gone does not count as a duplicate; the insert below replaces it.
  if (!id.isEmpty() && find(id)) {
    reportProblem(
        QStringLiteral("The id \"%1\" is used twice; the second control gets no id.").arg(id));
    id.clear();
  }

  Control* control = createControl(type.toString(), id, parent, depth, props);
  if (!control) {
    return placeholder(QStringLiteral("Unknown control type \"%1\".").arg(type.toString()), parent);
  }
  // Registered before apply(), so a child built during apply() with the same id is seen as the
  // duplicate.
  if (!id.isEmpty()) {
    byId_.insert(id, control);
  }
  control->apply(props);
  return control->widget();
}

Control* ControlTree::createControl(const QString& type, const QString& id, QWidget* parent,
                                    int depth, const QJsonObject& props) {
  if (Control* control = createBuiltInControl(type, *this, id, parent, depth, props)) {
    return control;
  }
  for (const ControlFactory& factory : extraFactories_) {
    if (!factory) {
      continue;
    }
    // Built-in types have been tried by now, so a factory cannot replace one. Among the factories
    // the first to return a widget wins.
    if (QWidget* widget = factory(type, props, parent)) {
      if (widget->parentWidget() != parent) {
        widget->setParent(parent);
      }
      return new PlainControl(*this, type, id, widget);
    }
  }
  return nullptr;
}

QWidget* ControlTree::placeholder(const QString& text, QWidget* parent) {
  reportProblem(text);
  auto* label = new QLabel(QStringLiteral("\u26A0 ") + text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

void ControlTree::releaseControls(QWidget* subtree) {
  QList<Control*> controls = subtree->findChildren<Control*>();
  for (Control* control : controls) {
    const auto found = byId_.constFind(control->id());
    // The id alone does not decide: after a new build() it may belong to another control, which
    // must keep its entry.
    if (found != byId_.constEnd() && found->data() == control) {
      byId_.erase(found);
    }
  }
}

void ControlTree::sendEvent(const QString& id, const QString& event, const QJsonValue& value) {
  emit userEvent(id, event, value);
}

void ControlTree::reportProblem(const QString& text) { emit problem(text); }
