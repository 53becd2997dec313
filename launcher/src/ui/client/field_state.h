#pragma once

#include <QString>
#include <QWidget>

// Marks a control as holding a wrong value (a form field that fails its
// check): an outline in the palette's error colour, and the message as its
// tooltip in place of the program's own, which returns once the error is
// cleared with an empty text.
void showFieldError(QWidget* widget, const QString& message);

// The program's own tooltip, kept while an error message takes its place.
void setProgramTooltip(QWidget* widget, const QString& tooltip);

// Gives the keyboard focus to the control: to the widget itself when it
// takes focus, otherwise to the first widget inside it that does.
void focusControl(QWidget* widget);
