/*
 * Applies JSON properties from the program to a widget and sends the user's focus changes and key
 * presses back through the host. A property set runs through the common properties first, then the
 * subclass's own, and focus last. The typed readers treat an absent or null property as nothing to
 * do and report a wrong type to the host, so one bad value does not stop the rest. Expand and
 * align-self wishes are also kept as dynamic properties on the widget, where layout code can read
 * them without knowing the control.
 */
#include "ui/client/control.h"

#include <QBoxLayout>
#include <QEvent>
#include <QJsonArray>
#include <QKeySequence>
#include <QShortcut>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "ui/client/field_state.h"

namespace {
constexpr char kExpandProperty[] = "orvelExpand";
constexpr char kAlignSelfProperty[] = "orvelAlignSelf";
constexpr int kLargestSize = 100000;
}  // namespace

// An unset property and a stored 0 mean different things: "stretch" stores 0 and is returned as an
// empty alignment, while a widget that never asked gives nothing.
std::optional<Qt::Alignment> alignSelfOf(const QWidget* widget) {
  const QVariant value = widget->property(kAlignSelfProperty);
  if (!value.isValid()) {
    return std::nullopt;
  }
  return Qt::Alignment(value.toInt());
}

Control::Control(ControlHost& host, QString type, QString id, QWidget* widget)
    : QObject(widget), host_(host), type_(std::move(type)), id_(std::move(id)), widget_(widget) {}

// NaN is handled first because clamping would pass it through to the conversion. Halves round away
// from zero: within 0 to 10, 2.5 gives 3, and 1e12 gives 10.
int clampedInt(double value, int low, int high) {
  if (std::isnan(value)) {
    return low;
  }
  return static_cast<int>(std::lround(std::clamp(value, double(low), double(high))));
}

int expandOf(const QWidget* widget) { return widget->property(kExpandProperty).toInt(); }

void Control::apply(const QJsonObject& props) {
  if (auto visible = boolProp(props, "visible")) {
    widget_->setVisible(*visible);
  }
  if (auto enabled = boolProp(props, "enabled")) {
    widget_->setEnabled(*enabled);
  }
  if (auto tooltip = stringProp(props, "tooltip")) {
    setProgramTooltip(widget_, *tooltip);
  }
  // "error": a message that marks the control's value as wrong; "" or null
  // clears it.
  if (const QJsonValue error = props.value(QLatin1String("error")); !error.isUndefined()) {
    if (error.isString() || error.isNull()) {
      showFieldError(widget_, error.toString());
    } else {
      reportBadValue("error", "a text, or null");
    }
  }

  const QJsonValue expand = props.value(QLatin1String("expand"));
  if (!expand.isUndefined()) {
    // Null and bad values both leave the stretch at 0, so a bad value replaces an earlier stretch
    // as well as being reported. Fractions are rounded: 2.6 gives 3 and 0.4 gives 0.
    int stretch = 0;
    if (expand.isBool()) {
      stretch = expand.toBool() ? 1 : 0;
    } else if (expand.isDouble() && expand.toDouble() >= 0 && expand.toDouble() <= 1000) {
      stretch = static_cast<int>(std::lround(expand.toDouble()));
    } else if (!expand.isNull()) {
      reportBadValue("expand", "true, false or a number from 0 to 1000");
    }
    // Stored even when the parent has no box layout, so that expandOf can still return the wish
    // later; an existing box is updated straight away.
    widget_->setProperty(kExpandProperty, stretch);
    if (auto* parent = widget_->parentWidget()) {
      if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
        box->setStretchFactor(widget_, stretch);
      }
    }
  }
  applySizes(props);
  applyAlignSelf(props);
  applyKeys(props);
  applyOwn(props);
  // "focus": true gives the control the keyboard focus, once it is shown.
  if (auto focus = boolProp(props, "focus"); focus && *focus) {
    focusControl(widget_);
  }
}

void Control::reportFocusOf(QWidget* target) { target->installEventFilter(this); }

// Sees only the widgets given to reportFocusOf. The event is passed to the base class rather than
// swallowed, so the watched widget still handles its own focus change.
bool Control::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    sendEvent(QStringLiteral("focus"), event->type() == QEvent::FocusIn);
  }
  return QObject::eventFilter(watched, event);
}

// "keys": key combinations ("Escape", "Ctrl+Enter") that, pressed while
// the control has the focus, send a "key" event naming the combination.
void Control::applyKeys(const QJsonObject& props) {
  // An absent "keys" keeps the present shortcuts, while null or an empty list removes them all.
  // Otherwise the new list replaces the old one as a whole.
  const QJsonValue keys = props.value(QLatin1String("keys"));
  if (keys.isUndefined()) {
    return;
  }
  // The shortcuts are children of the widget and may already be gone; QPointer then reads as null,
  // and deleting null does nothing.
  for (const QPointer<QObject>& shortcut : std::as_const(keyShortcuts_)) {
    delete shortcut.data();
  }
  keyShortcuts_.clear();
  if (!keys.isArray() && !keys.isNull()) {
    reportBadValue("keys", "a list of key combinations such as \"Ctrl+Enter\"");
    return;
  }
  for (const QJsonValue& key : keys.toArray()) {
    const QKeySequence sequence =
        QKeySequence::fromString(key.toString(), QKeySequence::PortableText);
    // An entry that is not a string reads as empty text and so ends up here too. Only this entry
    // is skipped; the others still get their shortcuts.
    if (sequence.isEmpty()) {
      reportBadValue("keys", "a list of key combinations such as \"Ctrl+Enter\"");
      continue;
    }
    auto* shortcut = new QShortcut(sequence, widget_);
    // With this context the keys also work while a child of the widget has the focus, which
    // matters for controls built from several widgets.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // The event names the keys as the program wrote them ("Escape", not
    // Qt's "Esc"), so that a handler can compare with its own list.
    const QString name = key.toString();
    connect(shortcut, &QShortcut::activated, this,
            [this, name] { sendEvent(QStringLiteral("key"), name); });
    keyShortcuts_.append(shortcut);
  }
}

void Control::applySizes(const QJsonObject& props) {
  if (auto width = numberProp(props, "min_width")) {
    widget_->setMinimumWidth(clampedInt(*width, 0, kLargestSize));
  }
  if (auto width = numberProp(props, "max_width")) {
    // QWIDGETSIZE_MAX is Qt's own "no limit" value, so a very large number from the program lifts
    // an earlier maximum.
    widget_->setMaximumWidth(clampedInt(*width, 0, QWIDGETSIZE_MAX));
  }
  if (auto height = numberProp(props, "min_height")) {
    widget_->setMinimumHeight(clampedInt(*height, 0, kLargestSize));
  }
  if (auto height = numberProp(props, "max_height")) {
    widget_->setMaximumHeight(clampedInt(*height, 0, QWIDGETSIZE_MAX));
  }
}

// "align_self": where the control sits across its row or column, in place
// of the container's "align".
void Control::applyAlignSelf(const QJsonObject& props) {
  auto align = stringProp(props, "align_self");
  if (!align) {
    return;
  }
  auto* box = widget_->parentWidget() ? qobject_cast<QBoxLayout*>(widget_->parentWidget()->layout())
                                      : nullptr;
  // The alignment works across the box's direction: in a row "start" means top, in a column it
  // means the leading edge. Without a box layout the column reading is used.
  const bool inRow = box && (box->direction() == QBoxLayout::LeftToRight ||
                             box->direction() == QBoxLayout::RightToLeft);
  bool known = false;
  const Qt::Alignment alignment =
      alignmentFromName(*align, inRow ? Qt::Vertical : Qt::Horizontal, &known);
  if (!known) {
    reportBadValue("align_self", "\"start\", \"center\", \"end\" or \"stretch\"");
    return;
  }
  // Stored only after the name proved known, so a bad name leaves the earlier alignment in place.
  widget_->setProperty(kAlignSelfProperty, int(alignment));
  if (box) {
    box->setAlignment(widget_, alignment);
  }
}

// Both "stretch" and an unknown name return an empty alignment, so callers must look at known to
// tell them apart. Leading and trailing, unlike left and right, follow the layout direction, so
// "start" is on the right in a right-to-left layout.
Qt::Alignment alignmentFromName(const QString& name, Qt::Orientation crossAxis, bool* known) {
  *known = true;
  const bool horizontal = crossAxis == Qt::Horizontal;
  if (name == QLatin1String("start")) {
    return horizontal ? Qt::AlignLeading : Qt::AlignTop;
  }
  if (name == QLatin1String("center")) {
    return horizontal ? Qt::AlignHCenter : Qt::AlignVCenter;
  }
  if (name == QLatin1String("end")) {
    return horizontal ? Qt::AlignTrailing : Qt::AlignBottom;
  }
  *known = name == QLatin1String("stretch");
  return {};
}

std::optional<QString> Control::stringProp(const QJsonObject& props, const char* name) {
  const QJsonValue value = props.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) {
    return std::nullopt;
  }
  if (value.isString()) {
    return value.toString();
  }
  // Numbers are accepted as text, so a program can pass 3 and have "3" shown.
  if (value.isDouble()) {
    return QString::number(value.toDouble());  // a count shown as text
  }
  reportBadValue(name, "a string");
  return std::nullopt;
}

std::optional<bool> Control::boolProp(const QJsonObject& props, const char* name) {
  const QJsonValue value = props.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) {
    return std::nullopt;
  }
  if (value.isBool()) {
    return value.toBool();
  }
  reportBadValue(name, "true or false");
  return std::nullopt;
}

std::optional<double> Control::numberProp(const QJsonObject& props, const char* name) {
  const QJsonValue value = props.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) {
    return std::nullopt;
  }
  if (value.isDouble() && std::isfinite(value.toDouble())) {
    return value.toDouble();
  }
  reportBadValue(name, "a number");
  return std::nullopt;
}

std::optional<QJsonArray> Control::arrayProp(const QJsonObject& props, const char* name,
                                             const char* expected) {
  const QJsonValue value = props.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) {
    return std::nullopt;
  }
  if (value.isArray()) {
    return value.toArray();
  }
  reportBadValue(name, expected);
  return std::nullopt;
}

void Control::reportBadValue(const char* name, const char* expected) {
  // Gives, for example, The button "ok" has a bad "enabled": expected true or false. Passing
  // several texts to one arg call fills the places in a single pass, so a "%2" inside an id is not
  // taken for a placeholder.
  const QString who = id_.isEmpty() ? QStringLiteral("A %1").arg(type_)
                                    : QStringLiteral("The %1 \"%2\"").arg(type_, id_);
  host_.reportProblem(QStringLiteral("%1 has a bad \"%2\": expected %3.")
                          .arg(who, QLatin1String(name), QLatin1String(expected)));
}

void Control::sendEvent(const QString& event, const QJsonValue& value) {
  if (!id_.isEmpty()) {
    host_.sendEvent(id_, event, value);
  }
}
