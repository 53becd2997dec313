// The control types the UI client view knows by itself, one file per family.
#include "ui/client/control.h"
#include "ui/client/display_controls.h"
#include "ui/client/input_controls.h"
#include "ui/client/layout_controls.h"
#include "ui/client/table_control.h"

// Asks one family after another and returns the first control made, so a type known to two
// families goes to the earlier one. A family's null means "not mine" and passes the type on; null
// at the end means no family knows it.
Control* createBuiltInControl(const QString& type, ControlHost& host, const QString& id,
                              QWidget* parent, int depth, const QJsonObject& props) {
  if (Control* layout = createLayoutControl(type, host, id, parent, depth, props)) {
    return layout;
  }
  if (Control* input = createInputControl(type, host, id, parent)) {
    return input;
  }
  if (Control* display = createDisplayControl(type, host, id, parent, props)) {
    return display;
  }
  if (type == QLatin1String("table")) {
    return createTableControl(host, id, parent);
  }
  return nullptr;
}
