/*
 * Translates between the header's own state, which numbers sections by logical index and visual
 * place, and a JSON layout that names columns by key. One function reads the state out, another
 * puts a layout in force, and the menu edits visibility on the header directly and then reports
 * the change. Nothing is kept here: the header holds the current layout, and the key or title
 * lists passed in must follow its logical indexes.
 */
#include "ui/client/table_layout.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QMenu>

#include <functional>

namespace table_layout {

namespace {

int shownCount(const QHeaderView* header) { return header->count() - header->hiddenSectionCount(); }

}  // namespace

QJsonObject read(const QHeaderView* header, const QStringList& keys) {
  QJsonArray order;
  QJsonArray hidden;
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical < 0 || logical >= keys.size()) {
      continue;
    }
    order.append(keys[logical]);
    if (header->isSectionHidden(logical)) {
      hidden.append(keys[logical]);
    }
  }
  return {{QStringLiteral("order"), order}, {QStringLiteral("hidden"), hidden}};
}

QString apply(QHeaderView* header, const QStringList& keys, const QJsonObject& layout) {
  const QJsonValue order = layout.value(QLatin1String("order"));
  const QJsonValue hidden = layout.value(QLatin1String("hidden"));
  // Both parts are checked before a section moves, so a refused layout leaves the header as it
  // was. A part left out counts as an empty list.
  if ((!order.isUndefined() && !order.isArray()) || (!hidden.isUndefined() && !hidden.isArray())) {
    return QStringLiteral("{\"order\": [column keys], \"hidden\": [column keys]}");
  }
  // The named columns first, then the others in their own order.
  QList<int> wanted;
  for (const QJsonValue& key : order.toArray()) {
    const int logical = int(keys.indexOf(key.toString()));
    if (logical >= 0 && !wanted.contains(logical)) {
      wanted.append(logical);
    }
  }
  for (int logical = 0; logical < header->count(); ++logical) {
    if (!wanted.contains(logical)) {
      wanted.append(logical);
    }
  }
  // Places are filled from the left, so a move never disturbs those already settled. With columns
  // A, B, C and the order C, A, `wanted` is 2, 0, 1: C moves from place 2 to 0, which leaves A and
  // B already right.
  for (int place = 0; place < wanted.size(); ++place) {
    header->moveSection(header->visualIndex(wanted[place]), place);
  }
  QList<int> toHide;
  for (const QJsonValue& key : hidden.toArray()) {
    if (const int logical = int(keys.indexOf(key.toString())); logical >= 0) {
      toHide.append(logical);
    }
  }
  for (int logical = 0; logical < header->count(); ++logical) {
    header->setSectionHidden(logical, toHide.contains(logical));
  }
  // A table with no section shown would have no header left to open the menu on, so the leftmost
  // column comes back.
  if (header->count() > 0 && shownCount(header) == 0) {
    header->setSectionHidden(header->logicalIndex(0), false);
  }
  return {};
}

void showMenu(QHeaderView* header, const QStringList& titles, const QList<bool>& hideable,
              const QPoint& position, const std::function<void()>& changed) {
  // Not modal: the menu goes when it is closed, and the page goes on meanwhile.
  auto* menu = new QMenu(header);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical < 0 || logical >= titles.size()) {
      continue;
    }
    QAction* action = menu->addAction(titles[logical]);
    action->setCheckable(true);
    const bool shown = !header->isSectionHidden(logical);
    action->setChecked(shown);
    // Any hidden column may be shown again, even one the user may not hide.
    action->setEnabled(!shown || (hideable.value(logical, true) && shownCount(header) > 1));
    // Connected after setChecked(), so that filling the menu does not count as a change. `changed`
    // is captured by value because the menu outlives this call.
    QObject::connect(action, &QAction::toggled, header, [header, logical, changed](bool show) {
      header->setSectionHidden(logical, !show);
      changed();
    });
  }
  menu->popup(header->mapToGlobal(position));
}

}  // namespace table_layout
