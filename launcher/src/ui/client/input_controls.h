#pragma once

#include <QString>
#include <QWidget>

class Control;
class ControlHost;

// Makes a "button", "textfield", "checkbox", "dropdown", "radio", "slider",
// "textarea" or "number" control, or returns null for another type.
Control* createInputControl(const QString& type, ControlHost& host, const QString& id,
                            QWidget* parent);
