#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

#include "ui/client/table_query.h"

// The rows of a "table" control, each with a key of its own, and the order
// the view shows them in. Rows are replaced whole, or added, changed and
// removed by key, so that a program never resends a long table for one
// change. The view filters and sorts here, on its own side: a query and a
// sort column pick and order the shown rows without the program.
//
// Cells are kept column by column in compact arrays (the texts of a column
// end to end in one buffer, the numbers to sort by beside them) rather than
// as an object per cell, so that a million rows stay affordable.
class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kKeyRole = Qt::UserRole + 1;
  // Where a cell's text that does not fit is cut: a Qt::TextElideMode.
  static constexpr int kElideRole = Qt::UserRole + 2;

  struct Column {
    QString key;
    QString title;
    Qt::Alignment alignment = Qt::AlignLeading;
    Qt::TextElideMode elide = Qt::ElideMiddle;
  };

  // Resolves a colour name ("error", "#cc3333") for a cell; invalid for none.
  using ColorLookup = std::function<QColor(const QString&)>;

  explicit TableModel(ColorLookup colors, QObject* parent = nullptr);
  ~TableModel() override;

  void setColumns(QList<Column> columns);
  const QList<Column>& columns() const { return columns_; }
  int columnOf(const QString& key) const;

  // A row is an object with a "key" and one entry per column key, or a list
  // of the key followed by one entry per column in order. An entry is a text
  // or number shown as it is, or {"text", "value", "color", "tooltip"} to
  // sort by a value other than the text shown, to colour it and to show a
  // tooltip other than its text. Each of these returns
  // a text describing the first bad row, or nothing.
  std::optional<QString> setRows(const QJsonArray& rows);
  std::optional<QString> upsertRows(const QJsonArray& rows);
  void removeRowsWithKeys(const QStringList& keys);

  // Shows only the rows that meet the query (all for an empty query).
  void setQuery(TableQuery query);
  // Orders the rows by a column (numbers before texts, texts in the user's
  // language without regard to case), or in the program's order for -1.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int sortColumn() const { return sortColumn_; }

  int totalRows() const { return int(keys_.size()); }
  // The shown position of the row with this key; -1 when it has none or is
  // filtered out.
  int rowOf(const QString& key) const;
  QString keyOf(int row) const { return keys_[size_t(shown_[size_t(row)])]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  class CellColumn;
  struct Cell;

  std::optional<QString> parseRow(const QJsonValue& value, QString* key, std::vector<Cell>* cells);
  quint8 colorIndex(const QString& name);
  void reindex();
  void rebuildOrder();
  void rebuildMatches();
  void rebuildShown();
  bool rowMatches(size_t row, const QList<int>& searched,
                  const QList<std::pair<int, const TableQuery::Condition*>>& conditions) const;

  ColorLookup colors_;
  QList<Column> columns_;
  std::vector<CellColumn> cells_;  // one per column
  std::vector<QString> keys_;      // by stored row
  QHash<QString, int> index_;      // key -> stored row
  QStringList colorNames_;         // index 0 is "no colour"

  TableQuery query_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<int> order_;     // stored rows in sorted order
  std::vector<char> matches_;  // by stored row: meets the query
  std::vector<int> shown_;     // stored rows, in the order shown
  std::vector<int> shownAt_;   // by stored row: its shown position, or -1
};
