// "table": rows of cells under column headers, sortable by column, with
// single or multiple selection, and rows changed by key. The view lays out
// only the rows in sight, so tens of thousands of rows stay responsive.
#include "ui/client/table_control.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QKeyEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QTableView>

#include "ui/client/control.h"
#include "ui/client/named_colors.h"
#include "ui/client/table_model.h"
#include "ui/client/table_padding.h"

namespace {

class TableControl : public Control {
 public:
  TableControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("table"), id, new QTableView(parent)),
        view_(static_cast<QTableView*>(widget())),
        model_(new TableModel(
            [this](const QString& name) { return namedColor(name, view_->palette()); }, this)),
        filter_(new TableFilter(this)) {
    filter_->setSourceModel(model_);
    filter_->setSortRole(TableModel::kSortRole);
    filter_->setSortCaseSensitivity(Qt::CaseInsensitive);
    filter_->setSortLocaleAware(true);
    view_->setModel(filter_);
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

    QObject::connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int section) { userSorted(section); });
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
    applyRows(props, "rows", &TableModel::setRows);
    applyRows(props, "upsert_rows", &TableModel::upsertRows);
    const QJsonValue removed = props.value(QLatin1String("remove_rows"));
    if (!removed.isUndefined()) {
      if (removed.isArray()) {
        model_->removeRows(jsonKeys(removed.toArray()));
      } else {
        reportBadValue("remove_rows", "a list of row keys");
      }
    }
    if (const QJsonValue shown = props.value(QLatin1String("shown_keys")); !shown.isUndefined()) {
      if (shown.isNull()) {
        filter_->setShownKeys(std::nullopt);
      } else if (shown.isArray()) {
        const QStringList keys = jsonKeys(shown.toArray());
        filter_->setShownKeys(QSet<QString>(keys.begin(), keys.end()));
      } else {
        reportBadValue("shown_keys", "a list of row keys, or null for all rows");
      }
    }
    if (auto mode = stringProp(props, "selection")) {
      applySelectionMode(*mode);
    }
    if (const QJsonValue sort = props.value(QLatin1String("sort")); !sort.isUndefined()) {
      applySort(sort);
    }
    const QJsonValue selected = props.value(QLatin1String("selected"));
    if (selected.isArray()) {
      select(jsonKeys(selected.toArray()));
    } else if (!selected.isUndefined() && !selected.isNull()) {
      reportBadValue("selected", "a list of row keys");
    } else if (!keptSelection.isEmpty()) {
      select(keptSelection);  // rows replaced: the same keys stay selected
    }
    // "scroll_to": a row's key, brought into sight (after this update's rows
    // and sort); a row filtered out or unknown is ignored.
    const QJsonValue scrollTo = props.value(QLatin1String("scroll_to"));
    if (scrollTo.isString() || scrollTo.isDouble()) {
      scrollToKey(jsonKeys(QJsonArray{scrollTo}).first());
    } else if (!scrollTo.isUndefined() && !scrollTo.isNull()) {
      reportBadValue("scroll_to", "a row key");
    }
    applying_ = false;
  }

 private:
  void scrollToKey(const QString& key) {
    const int row = model_->rowOf(key);
    if (row < 0) {
      return;
    }
    const QModelIndex shown = filter_->mapFromSource(model_->index(row, 0));
    if (shown.isValid()) {
      view_->scrollTo(shown, QAbstractItemView::PositionAtCenter);
    }
  }

  static QStringList jsonKeys(const QJsonArray& keys) {
    QStringList list;
    for (const QJsonValue& key : keys) {
      list.append(key.isDouble() ? QString::number(key.toDouble()) : key.toString());
    }
    return list;
  }

  void applyColumns(const QJsonValue& raw) {
    if (!raw.isArray()) {
      reportBadValue("columns", "a list of {\"key\", \"title\"} objects");
      return;
    }
    QList<TableModel::Column> columns;
    QList<int> widths;
    QList<bool> stretches;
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
      columns.append({key, object.value(QLatin1String("title")).toString(key),
                      known && alignment ? alignment : Qt::AlignLeading});
      widths.append(clampedInt(object.value(QLatin1String("width")).toDouble(0), 0, 4000));
      stretches.append(object.value(QLatin1String("stretch")).toBool());
    }
    model_->setColumns(std::move(columns));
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
      filter_->sort(-1);
      view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
      return;
    }
    const QString key = sort.toObject().value(QLatin1String("column")).toString();
    const int column = columnOf(key);
    if (column < 0) {
      reportBadValue("sort", "{\"column\": a column key, \"descending\": true or false}");
      return;
    }
    const auto order = sort.toObject().value(QLatin1String("descending")).toBool()
                           ? Qt::DescendingOrder
                           : Qt::AscendingOrder;
    view_->horizontalHeader()->setSortIndicator(column, order);
    filter_->sort(column, order);
  }

  void userSorted(int section) {
    const Qt::SortOrder order = view_->horizontalHeader()->sortIndicatorOrder();
    filter_->sort(section, order);
    sendEvent(QStringLiteral("sort"),
              QJsonObject{{QStringLiteral("column"), model_->columns().value(section).key},
                          {QStringLiteral("descending"), order == Qt::DescendingOrder}});
  }

  int columnOf(const QString& key) const {
    const auto& columns = model_->columns();
    for (int i = 0; i < columns.size(); ++i) {
      if (columns[i].key == key) {
        return i;
      }
    }
    return -1;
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
      const int row = model_->rowOf(key);
      if (row < 0) {
        continue;
      }
      const QModelIndex index = filter_->mapFromSource(model_->index(row, 0));
      if (index.isValid()) {
        selection.select(index, index.siblingAtColumn(model_->columnCount() - 1));
      }
    }
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty()) {
      view_->scrollTo(selection.indexes().first());
    }
  }

  QTableView* view_;
  TableModel* model_;
  TableFilter* filter_;
  bool applying_ = false;
};

}  // namespace

Control* createTableControl(ControlHost& host, const QString& id, QWidget* parent) {
  return new TableControl(host, id, parent);
}
