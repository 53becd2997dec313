#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QHeaderView;
class QPoint;

// Which of a table's columns are shown, and in what order, as the program
// and the view exchange it: {"order": [column keys, left to right],
// "hidden": [column keys]}. Columns are named by key, so that a layout
// kept by the program outlives a change of the columns.
namespace table_layout {

// The header's layout; `keys` are the columns' keys, by logical index.
QJsonObject read(const QHeaderView* header, const QStringList& keys);

// Puts the named columns in that order, those the layout does not name
// after them in their own order (so an empty layout is the columns' own), and hides the hidden
// ones. Unknown keys are skipped; at least one column stays shown. Returns a text naming what was
// wrong with the layout, or an empty text.
QString apply(QHeaderView* header, const QStringList& keys, const QJsonObject& layout);

// The header's context menu: one check box per column that may be hidden
// (`hideable`, by logical index); the last shown column cannot be. Calls
// `changed` after the user hid or showed one.
void showMenu(QHeaderView* header, const QStringList& titles, const QList<bool>& hideable,
              const QPoint& position, const std::function<void()>& changed);

}  // namespace table_layout
