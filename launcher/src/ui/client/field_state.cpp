/*
 * Keeps the program's tooltip and the error message as separate properties on the widget itself,
 * so the two can be set in either order and the error is shown while there is one. The focus
 * helper works on the widget tree alone.
 */
#include "ui/client/field_state.h"

#include <QVariant>

#include "ui/client/named_colors.h"

namespace {

constexpr char kProgramTooltip[] = "orvelProgramTooltip";
constexpr char kFieldError[] = "orvelFieldError";

}  // namespace

void setProgramTooltip(QWidget* widget, const QString& tooltip) {
  widget->setProperty(kProgramTooltip, tooltip);
  // While an error is shown the new tooltip is only stored; clearing the error brings it up.
  if (widget->property(kFieldError).toString().isEmpty()) {
    widget->setToolTip(tooltip);
  }
}

void showFieldError(QWidget* widget, const QString& message) {
  widget->setProperty(kFieldError, message);
  if (message.isEmpty()) {
    widget->setStyleSheet(QString());
    widget->setToolTip(widget->property(kProgramTooltip).toString());
    return;
  }
  const QColor error = namedColor(QStringLiteral("error"), widget->palette());
  // The style rule below selects by object name. The widget's address in hexadecimal makes a name
  // that no other living widget gets here.
  if (widget->objectName().isEmpty()) {
    widget->setObjectName(QStringLiteral("orvelField%1").arg(quintptr(widget), 0, 16));
  }
  // Only this widget gets the outline, not the widgets inside it.
  widget->setStyleSheet(QStringLiteral("%1#%2 { border: 2px solid %3; border-radius: 3px; }")
                            .arg(QString::fromLatin1(widget->metaObject()->className()),
                                 widget->objectName(), error.name()));
  widget->setToolTip(message);
}

void focusControl(QWidget* widget) {
  QWidget* target = widget;
  // A widget that takes focus by click alone does not count. If no enabled child qualifies either,
  // the focus stays where it is.
  if ((widget->focusPolicy() & Qt::TabFocus) == 0) {
    target = nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
      if ((child->focusPolicy() & Qt::TabFocus) != 0 && child->isEnabled()) {
        target = child;
        break;
      }
    }
  }
  if (target != nullptr) {
    target->setFocus(Qt::OtherFocusReason);
  }
}
