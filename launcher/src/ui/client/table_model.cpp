#include "ui/client/table_model.h"

#include <QSet>
#include <algorithm>

namespace {
constexpr qsizetype kLargestStepwiseRemoval = 64;
}  // namespace

TableModel::TableModel(ColorLookup colors, QObject* parent)
    : QAbstractTableModel(parent), colors_(std::move(colors)) {}

void TableModel::setColumns(QList<Column> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  rows_.clear();
  index_.clear();
  endResetModel();
}

// A row is an object with a "key" text and one entry per column key: a text
// or number shown as it is, or {"text", "value", "color"} to sort by a value
// other than the text shown and to colour it.
std::optional<TableModel::Row> TableModel::rowFrom(const QJsonValue& value,
                                                   QString* problem) const {
  const QJsonObject object = value.toObject();
  const QJsonValue key = object.value(QLatin1String("key"));
  if (!value.isObject() || !(key.isString() || key.isDouble())) {
    *problem = QStringLiteral("each row must be an object with a \"key\"");
    return std::nullopt;
  }
  Row row{key.isString() ? key.toString() : QString::number(key.toDouble()), {}};
  for (const Column& column : columns_) {
    const QJsonValue raw = object.value(column.key);
    Cell cell;
    const QJsonValue shown = raw.isObject() ? raw.toObject().value(QLatin1String("text")) : raw;
    if (shown.isString()) {
      cell.text = shown.toString();
    } else if (shown.isDouble()) {
      cell.text = QString::number(shown.toDouble());
    } else if (shown.isBool()) {
      cell.text = shown.toBool() ? QStringLiteral("\u2713") : QString();
    }
    const QJsonValue sortBy = raw.isObject() ? raw.toObject().value(QLatin1String("value")) : raw;
    cell.sortValue = sortBy.isDouble() || sortBy.isBool() ? QVariant(sortBy.toDouble())
                     : sortBy.isString()                  ? QVariant(sortBy.toString())
                                                          : QVariant(cell.text);
    if (raw.isObject()) {
      cell.color = raw.toObject().value(QLatin1String("color")).toString();
    }
    row.cells.append(std::move(cell));
  }
  return row;
}

std::optional<QString> TableModel::setRows(const QJsonArray& rows) {
  std::vector<Row> parsed;
  parsed.reserve(size_t(rows.size()));
  QString problem;
  for (const QJsonValue& value : rows) {
    auto row = rowFrom(value, &problem);
    if (!row) {
      return problem;
    }
    parsed.push_back(std::move(*row));
  }
  beginResetModel();
  rows_ = std::move(parsed);
  reindex();
  endResetModel();
  if (index_.size() != qsizetype(rows_.size())) {
    return QStringLiteral("row keys must be unique; a later row with the same key was kept");
  }
  return std::nullopt;
}

std::optional<QString> TableModel::upsertRows(const QJsonArray& rows) {
  QString problem;
  for (const QJsonValue& value : rows) {
    auto row = rowFrom(value, &problem);
    if (!row) {
      return problem;
    }
    const int at = rowOf(row->key);
    if (at >= 0) {
      rows_[size_t(at)] = std::move(*row);
      emit dataChanged(index(at, 0), index(at, columnCount() - 1));
    } else {
      const int end = int(rows_.size());
      beginInsertRows({}, end, end);
      index_.insert(row->key, end);
      rows_.push_back(std::move(*row));
      endInsertRows();
    }
  }
  return std::nullopt;
}

void TableModel::removeRows(const QStringList& keys) {
  // Remove from the end so that earlier positions stay valid.
  QList<int> positions;
  for (const QString& key : keys) {
    if (const int at = rowOf(key); at >= 0) {
      positions.append(at);
    }
  }
  std::sort(positions.begin(), positions.end(), std::greater<>());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  if (positions.size() > kLargestStepwiseRemoval) {
    // One pass over the rows, rather than one shift per removed row.
    const QSet<QString> gone(keys.begin(), keys.end());
    beginResetModel();
    std::erase_if(rows_, [&gone](const Row& row) { return gone.contains(row.key); });
    reindex();
    endResetModel();
    return;
  }
  for (int at : positions) {
    beginRemoveRows({}, at, at);
    rows_.erase(rows_.begin() + at);
    endRemoveRows();
  }
  reindex();
}

void TableModel::reindex() {
  index_.clear();
  index_.reserve(qsizetype(rows_.size()));
  for (size_t i = 0; i < rows_.size(); ++i) {
    index_.insert(rows_[i].key, int(i));
  }
}

int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
    return {};
  }
  const Row& row = rows_[size_t(index.row())];
  const Cell& cell = row.cells[index.column()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return cell.text;
    case kSortRole:
      return cell.sortValue;
    case kKeyRole:
      return row.key;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(columns_[index.column()].alignment | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (!cell.color.isEmpty()) {
        if (const QColor color = colors_(cell.color); color.isValid()) {
          return color;
        }
      }
      return {};
    default:
      return {};
  }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return columns_[section].title;
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(columns_[section].alignment | Qt::AlignVCenter);
  }
  return {};
}

void TableFilter::setShownKeys(std::optional<QSet<QString>> keys) {
  shownKeys_ = std::move(keys);
  invalidateRowsFilter();
}

bool TableFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!shownKeys_) {
    return true;
  }
  const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
  return shownKeys_->contains(index.data(TableModel::kKeyRole).toString());
}

bool TableFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(sortRole());
  const QVariant b = right.data(sortRole());
  const bool aIsNumber = a.typeId() == QMetaType::Double;
  const bool bIsNumber = b.typeId() == QMetaType::Double;
  if (aIsNumber && bIsNumber) {
    return a.toDouble() < b.toDouble();
  }
  if (aIsNumber != bIsNumber) {
    return aIsNumber;
  }
  return QString::localeAwareCompare(a.toString().toCaseFolded(), b.toString().toCaseFolded()) < 0;
}
