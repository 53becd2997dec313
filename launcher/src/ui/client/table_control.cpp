// "table": rows of cells under column headers, sorted and filtered by the
// view, with single or multiple selection, and rows changed by key. The view
// lays out only the rows in sight, so a million rows stay responsive.
#include "ui/client/table_control.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QKeyEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "ui/client/control.h"
#include "ui/client/named_colors.h"
#include "ui/client/table_layout.h"
#include "ui/client/table_model.h"
#include "ui/client/table_padding.h"

namespace {

// Rows arrive as JSON documents several times the size of the rows kept;
// once a large batch has been taken in and its document freed, the heap's
// free space goes back to the system rather than staying resident.
constexpr qsizetype kRowsWorthATrim = 1000;

void releaseFreedMemorySoon() {
#ifdef __GLIBC__
  static bool scheduled = false;
  if (!scheduled) {
    scheduled = true;
    QTimer::singleShot(0, [] {
      scheduled = false;
      malloc_trim(0);
    });
  }
#endif
}

class TableControl : public Control {
 public:
  TableControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("table"), id, new QTableView(parent)),
        view_(static_cast<QTableView*>(widget())),
        model_(new TableModel(
            [this](const QString& name) { return namedColor(name, view_->palette()); }, this)) {
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAlternatingRowColors(true);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->setItemDelegate(new PaddedCellDelegate(view_));
    // The view owns the header's style and deletes it after the header,
    // its older child.
    auto* headerStyle = new PaddedHeaderStyle;
    headerStyle->setParent(view_);
    view_->horizontalHeader()->setStyle(headerStyle);
    view_->verticalHeader()->hide();
    // Rows of one height let the view skip measuring every row.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 10);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setSortIndicatorShown(true);
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view_->horizontalHeader()->setSectionsClickable(true);
    view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    QHeaderView* header = view_->horizontalHeader();
    QObject::connect(header, &QHeaderView::sectionClicked, this,
                     [this](int section) { userSorted(section); });
    // With "user_columns", the header's context menu hides and shows
    // columns and dragging a header moves its column; the program is told.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header, &QHeaderView::customContextMenuRequested, this,
                     [this](const QPoint& position) {
                       if (userColumns_) {
                         QStringList titles;
                         for (const TableModel::Column& column : model_->columns()) {
                           titles.append(column.title);
                         }
                         table_layout::showMenu(view_->horizontalHeader(), titles, hideable_,
                                                position, [this] { userChangedLayout(); });
                       }
                     });
    QObject::connect(header, &QHeaderView::sectionMoved, this, [this] {
      if (!applying_) {
        userChangedLayout();
      }
    });
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
      if (!applying_) {
        sendEvent(QStringLiteral("select"), selectedKeys());
      }
    });
    QObject::connect(view_, &QTableView::activated, this, [this](const QModelIndex& index) {
      sendEvent(QStringLiteral("activate"), index.data(TableModel::kKeyRole).toString());
    });
    reportFocusOf(view_);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    applying_ = true;
    const QStringList keptSelection = jsonKeys(selectedKeys());
    if (props.contains(QLatin1String("columns"))) {
      applyColumns(props.value(QLatin1String("columns")));
    }
    if (const QJsonValue user = props.value(QLatin1String("user_columns")); user.isBool()) {
      userColumns_ = user.toBool();
      view_->horizontalHeader()->setSectionsMovable(userColumns_);
    }
    if (const QJsonValue layout = props.value(QLatin1String("layout")); !layout.isUndefined()) {
      if (layout.isObject() || layout.isNull()) {
        layout_ = layout.toObject();
        applyLayout();
      } else {
        reportBadValue("layout", "{\"order\": [column keys], \"hidden\": [column keys]}");
      }
    } else if (props.contains(QLatin1String("columns"))) {
      applyLayout();  // new columns keep the layout, by key
    }
    applyRows(props, "rows", &TableModel::setRows);
    applyRows(props, "upsert_rows", &TableModel::upsertRows);
    const QJsonValue removed = props.value(QLatin1String("remove_rows"));
    if (!removed.isUndefined()) {
      if (removed.isArray()) {
        model_->removeRowsWithKeys(jsonKeys(removed.toArray()));
      } else {
        reportBadValue("remove_rows", "a list of row keys");
      }
    }
    applyFilter(props);
    if (auto mode = stringProp(props, "selection")) {
      applySelectionMode(*mode);
    }
    if (const QJsonValue sort = props.value(QLatin1String("sort")); !sort.isUndefined()) {
      applySort(sort);
    }
    const QJsonValue selected = props.value(QLatin1String("selected"));
    const QJsonValue scrollTo = props.value(QLatin1String("scroll_to"));
    if (!selected.isUndefined() || !scrollTo.isUndefined()) {
      applyQueryNow();  // the rows to select or scroll to are those of the new filter
    }
    if (selected.isArray()) {
      select(jsonKeys(selected.toArray()));
    } else if (!selected.isUndefined() && !selected.isNull()) {
      reportBadValue("selected", "a list of row keys");
    } else if (!keptSelection.isEmpty()) {
      select(keptSelection);  // rows replaced: the same keys stay selected
    }
    // "scroll_to": a row's key, brought into sight (after this update's rows
    // and sort); a row filtered out or unknown is ignored.
    if (scrollTo.isString() || scrollTo.isDouble()) {
      scrollToKey(jsonKeys(QJsonArray{scrollTo}).first());
    } else if (!scrollTo.isUndefined() && !scrollTo.isNull()) {
      reportBadValue("scroll_to", "a row key");
    }
    applying_ = false;
  }

 private:
  void scrollToKey(const QString& key) {
    if (const int row = model_->rowOf(key); row >= 0) {
      view_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
    }
  }

  QStringList columnKeys() const {
    QStringList keys;
    for (const TableModel::Column& column : model_->columns()) {
      keys.append(column.key);
    }
    return keys;
  }

  void applyLayout() {
    const QString problem = table_layout::apply(view_->horizontalHeader(), columnKeys(), layout_);
    if (!problem.isEmpty()) {
      reportBadValue("layout", qPrintable(problem));
    }
  }

  void userChangedLayout() {
    layout_ = table_layout::read(view_->horizontalHeader(), columnKeys());
    sendEvent(QStringLiteral("layout"), layout_);
  }

  static QStringList jsonKeys(const QJsonArray& keys) {
    QStringList list;
    for (const QJsonValue& key : keys) {
      list.append(key.isDouble() ? QString::number(key.toDouble()) : key.toString());
    }
    return list;
  }

  // "elide": where a text too long for its cell is cut; the middle when
  // not given.
  static std::optional<Qt::TextElideMode> elideMode(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull() || value == QLatin1String("middle")) {
      return Qt::ElideMiddle;
    }
    if (value == QLatin1String("end")) {
      return Qt::ElideRight;
    }
    if (value == QLatin1String("start")) {
      return Qt::ElideLeft;
    }
    return std::nullopt;
  }

  void applyColumns(const QJsonValue& raw) {
    if (!raw.isArray()) {
      reportBadValue("columns", "a list of {\"key\", \"title\"} objects");
      return;
    }
    QList<TableModel::Column> columns;
    QList<int> widths;
    QList<bool> stretches;
    QList<bool> hideable;
    for (const QJsonValue& value : raw.toArray()) {
      const QJsonObject object = value.toObject();
      const QString key = object.value(QLatin1String("key")).toString();
      if (key.isEmpty()) {
        reportBadValue("columns", "a list of {\"key\", \"title\"} objects");
        return;
      }
      bool known = false;
      const QString align = object.value(QLatin1String("align")).toString(QStringLiteral("start"));
      Qt::Alignment alignment = alignmentFromName(align, Qt::Horizontal, &known);
      const auto elide = elideMode(object.value(QLatin1String("elide")));
      if (!elide) {
        reportBadValue("columns", "\"elide\" of \"start\", \"middle\" or \"end\"");
        return;
      }
      columns.append({key, object.value(QLatin1String("title")).toString(key),
                      known && alignment ? alignment : Qt::AlignLeading, *elide});
      widths.append(clampedInt(object.value(QLatin1String("width")).toDouble(0), 0, 4000));
      stretches.append(object.value(QLatin1String("stretch")).toBool());
      hideable.append(object.value(QLatin1String("hideable")).toBool(true));
    }
    model_->setColumns(std::move(columns));
    hideable_ = std::move(hideable);
    // A stretching column takes the width the others leave, so that the
    // table fits its room without a horizontal scroll bar; without one, the
    // last column does.
    QHeaderView* header = view_->horizontalHeader();
    header->setStretchLastSection(!stretches.contains(true));
    for (int i = 0; i < widths.size(); ++i) {
      header->setSectionResizeMode(i,
                                   stretches[i] ? QHeaderView::Stretch : QHeaderView::Interactive);
      if (widths[i] > 0) {
        view_->setColumnWidth(i, widths[i]);
      }
    }
  }

  void applyRows(const QJsonObject& props, const char* name,
                 std::optional<QString> (TableModel::*apply)(const QJsonArray&)) {
    const QJsonValue rows = props.value(QLatin1String(name));
    if (rows.isUndefined()) {
      return;
    }
    if (!rows.isArray()) {
      reportBadValue(name, "a list of rows");
      return;
    }
    if (auto problem = (model_->*apply)(rows.toArray())) {
      reportBadValue(name, qPrintable(*problem));
    }
    if (rows.toArray().size() >= kRowsWorthATrim) {
      releaseFreedMemorySoon();
    }
  }

  void applySelectionMode(const QString& mode) {
    if (mode == QLatin1String("single")) {
      view_->setSelectionMode(QAbstractItemView::SingleSelection);
    } else if (mode == QLatin1String("multi")) {
      view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else if (mode == QLatin1String("none")) {
      view_->setSelectionMode(QAbstractItemView::NoSelection);
    } else {
      reportBadValue("selection", "\"single\", \"multi\" or \"none\"");
    }
  }

  // "sort": {"column": key, "descending": bool}, or null for the program's order.
  void applySort(const QJsonValue& sort) {
    if (sort.isNull()) {
      model_->sort(-1);
      view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
      return;
    }
    const QString key = sort.toObject().value(QLatin1String("column")).toString();
    const int column = model_->columnOf(key);
    if (column < 0) {
      reportBadValue("sort", "{\"column\": a column key, \"descending\": true or false}");
      return;
    }
    const auto order = sort.toObject().value(QLatin1String("descending")).toBool()
                           ? Qt::DescendingOrder
                           : Qt::AscendingOrder;
    view_->horizontalHeader()->setSortIndicator(column, order);
    model_->sort(column, order);
  }

  void userSorted(int section) {
    const Qt::SortOrder order = view_->horizontalHeader()->sortIndicatorOrder();
    model_->sort(section, order);
    sendEvent(QStringLiteral("sort"),
              QJsonObject{{QStringLiteral("column"), model_->columns().value(section).key},
                          {QStringLiteral("descending"), order == Qt::DescendingOrder}});
  }

  QJsonArray selectedKeys() const {
    QJsonArray keys;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
      keys.append(index.data(TableModel::kKeyRole).toString());
    }
    return keys;
  }

  void select(const QStringList& keys) {
    QItemSelection selection;
    for (const QString& key : keys) {
      if (const int row = model_->rowOf(key); row >= 0) {
        const QModelIndex index = model_->index(row, 0);
        selection.select(index, index.siblingAtColumn(model_->columnCount() - 1));
      }
    }
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty()) {
      view_->scrollTo(selection.indexes().first());
    }
  }

  // "filter": the query of TableQuery; "shown_keys": the older list of the
  // keys to show. A new query waits for the end of the messages that came
  // in together, so that of several sent while the user typed only the
  // newest is applied. For "filter", the program is told how many rows
  // are shown.
  void applyFilter(const QJsonObject& props) {
    if (const QJsonValue filter = props.value(QLatin1String("filter")); !filter.isUndefined()) {
      QString problem;
      auto query = TableQuery::fromJson(filter, &problem);
      if (query && !unknownColumns(*query).isEmpty()) {
        problem = QStringLiteral("a query on the table's own columns; unknown: ") +
                  unknownColumns(*query).join(QStringLiteral(", "));
        query.reset();
      }
      if (!query) {
        reportBadValue("filter", qPrintable(problem));
      } else {
        query->keys = std::move(pending_.keys);
        pending_ = std::move(*query);
        announceQuery_ = true;
        scheduleQuery();
      }
    }
    if (const QJsonValue shown = props.value(QLatin1String("shown_keys")); !shown.isUndefined()) {
      if (shown.isNull()) {
        pending_.keys.reset();
        scheduleQuery();
      } else if (shown.isArray()) {
        const QStringList keys = jsonKeys(shown.toArray());
        pending_.keys = QSet<QString>(keys.begin(), keys.end());
        scheduleQuery();
      } else {
        reportBadValue("shown_keys", "a list of row keys, or null for all rows");
      }
    }
  }

  QStringList unknownColumns(const TableQuery& query) const {
    QStringList unknown;
    for (const QString& key : query.columns) {
      if (model_->columnOf(key) < 0) {
        unknown.append(key);
      }
    }
    for (const TableQuery::Condition& condition : query.conditions) {
      if (model_->columnOf(condition.column) < 0) {
        unknown.append(condition.column);
      }
    }
    return unknown;
  }

  void scheduleQuery() {
    if (!queryPending_) {
      queryPending_ = true;
      QTimer::singleShot(0, this, [this] { applyQueryNow(); });
    }
  }

  void applyQueryNow() {
    if (!queryPending_) {
      return;
    }
    queryPending_ = false;
    const QStringList keptSelection = jsonKeys(selectedKeys());
    const bool wasApplying = applying_;
    applying_ = true;
    model_->setQuery(pending_);
    select(keptSelection);
    applying_ = wasApplying;
    if (announceQuery_) {
      announceQuery_ = false;
      sendEvent(QStringLiteral("filter"),
                QJsonObject{{QStringLiteral("shown"), model_->rowCount()},
                            {QStringLiteral("total"), model_->totalRows()}});
    }
  }

  QTableView* view_;
  TableModel* model_;
  TableQuery pending_;  // the newest query, applied or about to be
  bool queryPending_ = false;
  bool announceQuery_ = false;  // the program set "filter": tell it the rows shown
  bool applying_ = false;
  bool userColumns_ = false;  // the user may hide, show and move columns
  QList<bool> hideable_;      // by column
  QJsonObject layout_;        // the columns' order and those hidden, by key
};

}  // namespace

Control* createTableControl(ControlHost& host, const QString& id, QWidget* parent) {
  return new TableControl(host, id, parent);
}
