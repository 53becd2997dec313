#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "ui/client/control_host.h"

// One control of the program's page: its widget, its id and how it takes
// properties. It is a child of its widget and goes away with it.
class Control : public QObject {
  Q_OBJECT
 public:
  Control(ControlHost& host, QString type, QString id, QWidget* widget);

  const QString& type() const { return type_; }
  const QString& id() const { return id_; }
  QWidget* widget() const { return widget_; }

  // Applies the properties it knows; unknown names are ignored so that a
  // program written for a later view still shows.
  void apply(const QJsonObject& props);

 protected:
  virtual void applyOwn(const QJsonObject& props) = 0;
  void applySizes(const QJsonObject& props);
  void applyAlignSelf(const QJsonObject& props);
  void applyKeys(const QJsonObject& props);
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Typed property readers. Absent or null gives nothing; a value of the
  // wrong type is reported and gives nothing.
  std::optional<QString> stringProp(const QJsonObject& props, const char* name);
  std::optional<bool> boolProp(const QJsonObject& props, const char* name);
  std::optional<double> numberProp(const QJsonObject& props, const char* name);
  // A list; anything else but absent or null is reported as not `expected`.
  std::optional<QJsonArray> arrayProp(const QJsonObject& props, const char* name,
                                      const char* expected);
  void reportBadValue(const char* name, const char* expected);

  // Sends "focus" (true or false) when the widget gains or loses the focus.
  void reportFocusOf(QWidget* target);

  // Sends a user event; controls without an id have nobody to tell.
  void sendEvent(const QString& event, const QJsonValue& value = QJsonValue(QJsonValue::Undefined));

  ControlHost& host_;

 private:
  QString type_;
  QString id_;
  QWidget* widget_;
  QList<QPointer<QObject>> keyShortcuts_;
};

// A control that only takes the common properties, for widgets made by an
// extra control factory.
class PlainControl : public Control {
 public:
  using Control::Control;

 protected:
  void applyOwn(const QJsonObject&) override {}
};

// Makes a built-in control of the given type, or null for an unknown type.
// The widget is made with the given parent; props are the first properties,
// read here only for what is fixed once built ("scroll", "ring").
Control* createBuiltInControl(const QString& type, ControlHost& host, const QString& id,
                              QWidget* parent, int depth, const QJsonObject& props);

// A number from the program as a whole number within [low, high]; clamped
// before the conversion, which is undefined for values out of int's range.
int clampedInt(double value, int low, int high);

// An alignment by name ("start", "center", "end"; "stretch" is known and
// gives none) across a container whose cross axis is given.
Qt::Alignment alignmentFromName(const QString& name, Qt::Orientation crossAxis, bool* known);

// The place a control asked for across its container ("align_self"), if any.
std::optional<Qt::Alignment> alignSelfOf(const QWidget* widget);

// The stretch a control asked for in its container ("expand"); 0 for none.
int expandOf(const QWidget* widget);
