/*
 * Holds what the controls have in common: applying the shared properties, reading typed values
 * from JSON, and passing events and problems to the host. The readers return nullopt both for an
 * absent or null property and for a bad one, but report only the bad one, so apply leaves the
 * widget unchanged in either case. "expand" is read by hand because it takes several types.
 */
#include "ui/control.h"

#include <QBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {
constexpr char kExpandProperty[] = "orvelExpand";
}

// The widget is the QObject parent, so the control is deleted along with it.
Control::Control(ControlHost& host, QString type, QString id, QWidget* widget)
    : QObject(widget), host_(host), type_(std::move(type)), id_(std::move(id)), widget_(widget) {}

// Clamps before rounding, so infinities and huge values never reach the int conversion: with 0 to
// 10, 2.5 gives 3 and 1e300 gives 10. NaN gives low. low must not exceed high.
int clampedInt(double value, int low, int high) {
  if (std::isnan(value)) {
    return low;
  }
  return static_cast<int>(std::lround(std::clamp(value, double(low), double(high))));
}

// A widget that was never given the property reads as 0.
int expandOf(const QWidget* widget) { return widget->property(kExpandProperty).toInt(); }

void Control::apply(const QJsonObject& props) {
  if (auto visible = boolProp(props, "visible")) widget_->setVisible(*visible);
  if (auto enabled = boolProp(props, "enabled")) widget_->setEnabled(*enabled);
  if (auto tooltip = stringProp(props, "tooltip")) widget_->setToolTip(*tooltip);

  const QJsonValue expand = props.value(QLatin1String("expand"));
  // Null and bad values both set the stretch back to 0, and only the bad one is reported. The
  // number is stored on the widget as well, since it may not be in a box layout yet.
  if (!expand.isUndefined()) {
    int stretch = 0;
    if (expand.isBool())
      stretch = expand.toBool() ? 1 : 0;
    else if (expand.isDouble() && expand.toDouble() >= 0 && expand.toDouble() <= 1000)
      stretch = static_cast<int>(std::lround(expand.toDouble()));
    else if (!expand.isNull())
      reportBadValue("expand", "true, false or a number from 0 to 1000");
    widget_->setProperty(kExpandProperty, stretch);
    if (auto* parent = widget_->parentWidget())
      if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) box->setStretchFactor(widget_, stretch);
  }
  applyOwn(props);
}

std::optional<QString> Control::stringProp(const QJsonObject& props, const char* name) {
  const QJsonValue value = props.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble());  // a count shown as text
  reportBadValue(name, "a string");
  return std::nullopt;
}

std::optional<bool> Control::boolProp(const QJsonObject& props, const char* name) {
  const QJsonValue value = props.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (value.isBool()) return value.toBool();
  reportBadValue(name, "true or false");
  return std::nullopt;
}

std::optional<double> Control::numberProp(const QJsonObject& props, const char* name) {
  const QJsonValue value = props.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (value.isDouble() && std::isfinite(value.toDouble())) return value.toDouble();
  reportBadValue(name, "a number");
  return std::nullopt;
}

// Gives, for example: The slider "volume" has a bad "value": expected a number. The parts go into
// one arg call so that a "%2" inside an id is not replaced in turn.
void Control::reportBadValue(const char* name, const char* expected) {
  const QString who = id_.isEmpty() ? QStringLiteral("A %1").arg(type_)
                                    : QStringLiteral("The %1 \"%2\"").arg(type_, id_);
  host_.reportProblem(QStringLiteral("%1 has a bad \"%2\": expected %3.")
                          .arg(who, QLatin1String(name), QLatin1String(expected)));
}

void Control::sendEvent(const QString& event, const QJsonValue& value) {
  // A control without an id has no name the program could know it by, so its events are dropped.
  if (!id_.isEmpty()) host_.sendEvent(id_, event, value);
}
