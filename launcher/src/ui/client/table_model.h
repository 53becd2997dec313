#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The rows of a "table" control, each with a key of its own. Rows are
// replaced whole, or added, changed and removed by key, so that a program
// never resends a long table for one change.
class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The value to sort by, as opposed to the text shown.
  static constexpr int kSortRole = Qt::UserRole;
  static constexpr int kKeyRole = Qt::UserRole + 1;

  struct Column {
    QString key;
    QString title;
    Qt::Alignment alignment = Qt::AlignLeading;
  };

  // Resolves a colour name ("error", "#cc3333") for a cell; invalid for none.
  using ColorLookup = std::function<QColor(const QString&)>;

  explicit TableModel(ColorLookup colors, QObject* parent = nullptr);

  void setColumns(QList<Column> columns);
  const QList<Column>& columns() const { return columns_; }
  // Each of these returns a text describing the first bad row, or nothing.
  std::optional<QString> setRows(const QJsonArray& rows);
  std::optional<QString> upsertRows(const QJsonArray& rows);
  void removeRows(const QStringList& keys);

  int rowOf(const QString& key) const { return index_.value(key, -1); }
  QString keyOf(int row) const { return rows_[size_t(row)].key; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Cell {
    QString text;
    QVariant sortValue;
    QString color;
  };
  struct Row {
    QString key;
    QList<Cell> cells;  // in the order of columns_
  };

  std::optional<Row> rowFrom(const QJsonValue& value, QString* problem) const;
  void reindex();

  ColorLookup colors_;
  QList<Column> columns_;
  std::vector<Row> rows_;
  QHash<QString, int> index_;
};

// Sorts by the sort role, numbers as numbers and before texts (a failed
// measurement among numbers), texts by the user's language; and shows only
// the rows whose keys are given, when any are.
class TableFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setShownKeys(std::optional<QSet<QString>> keys);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  std::optional<QSet<QString>> shownKeys_;
};
