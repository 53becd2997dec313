/*
 * Keeps a table's rows column by column and shows them to a view through a sorted and filtered
 * list of row numbers. A stored row keeps its number until rows are removed or replaced; sorting
 * and filtering never move cells. `order_` lists all stored rows in sort order, `matches_` flags
 * those the query lets through, and `shown_` combines the two into the stored row behind each view
 * row, with `shownAt_` as its inverse. Whatever changes the rows, the sort or the query must
 * rebuild the affected lists, `shown_` last, inside the matching model notification.
 */
#include "ui/client/table_model.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Marks a cell that has no number and therefore sorts as text. It equals nothing, itself included,
// so test for it with std::isnan().
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
// Colours are few (a status column's "error", "warning"); past this many
// names, further ones are not shown.
constexpr int kMostColors = 255;

struct TextSpan {
  quint32 start = 0;
  quint32 size = 0;
};

// A text as it sorts, appended to `out`: without regard to case or accents
// ("émile" beside "Emile", before "Frank"), as readers of most languages
// expect a list of names; and compared code unit by code unit, so that a
// sort of a million texts takes a moment rather than a collator's seconds.
void appendSortForm(QStringView text, QString& out) {
  // Plain ASCII has no accents to strip, so it skips the normalization and its temporary strings.
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (ascii) {
    for (const QChar c : text) {
      const char16_t unit = c.unicode();
      out.append(QChar(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit));
    }
    return;
  }
  // Decomposition splits an accented letter into its base letter and a mark, and the loop drops
  // the marks: "É" becomes "e" plus an accent, then "e".
  const QString folded = text.toString().normalized(QString::NormalizationForm_KD).toCaseFolded();
  for (const QChar c : folded) {
    if (!c.isMark()) {
      out.append(c);
    }
  }
}

}  // namespace

// One cell as read from the program, before it is stored.
struct TableModel::Cell {
  QString text;
  double number = kNoNumber;  // the value to sort by when it is a number
  QString sortText;           // the text to sort by, when not the one shown
  QString tooltip;            // shown on the cell instead of its text, when not null
  // An index into colorNames_; 0 means no colour.
  quint8 color = 0;
};

// The cells of one column: texts end to end in one buffer, with the number
// to sort by and a colour per row beside them. A changed text is added at
// the end; the buffer is compacted once most of it is stale.
class TableModel::CellColumn {
 public:
  void clear() { *this = CellColumn(); }

  void append(const Cell& cell) {
    texts_.push_back(store(cell.text));
    sortTexts_.push_back(cell.sortText.isNull() ? kSameAsText : store(cell.sortText));
    numbers_.push_back(cell.number);
    colors_.push_back(cell.color);
    // The tooltip list starts with the first tooltip in the column, and the rows before it are
    // filled in as having none. If that is row 3, texts_ already has four entries, so three
    // fillers go in before the new one.
    if (!cell.tooltip.isNull() || !tooltips_.empty()) {
      tooltips_.resize(texts_.size() - 1, kSameAsText);
      tooltips_.push_back(cell.tooltip.isNull() ? kSameAsText : store(cell.tooltip));
    }
  }

  void set(size_t row, const Cell& cell) {
    // The old texts stay in the pool but lose their spans, so their lengths are counted before the
    // spans are overwritten.
    stale_ += texts_[row].size + (sortTexts_[row].start == kNone ? 0 : sortTexts_[row].size);
    texts_[row] = store(cell.text);
    sortTexts_[row] = cell.sortText.isNull() ? kSameAsText : store(cell.sortText);
    numbers_[row] = cell.number;
    colors_[row] = cell.color;
    if (!cell.tooltip.isNull() || !tooltips_.empty()) {
      tooltips_.resize(texts_.size(), kSameAsText);
      // No check for kNone is needed, as kSameAsText has size 0.
      stale_ += tooltips_[row].size;
      tooltips_[row] = cell.tooltip.isNull() ? kSameAsText : store(cell.tooltip);
    }
    // Compacting copies the whole column, so it waits until over half the pool is stale, and small
    // pools are left alone. A pool of 10000 units is rewritten at 5001 stale ones, not at 5000.
    if (stale_ > 4096 && stale_ > pool_.size() / 2) {
      compact({});
    }
  }

  // Keeps the rows whose flag is set, in order.
  void keep(const std::vector<char>& kept) { compact(kept); }

  QStringView text(size_t row) const { return view(texts_[row]); }
  QStringView sortText(size_t row) const {
    return sortTexts_[row].start == kNone ? text(row) : view(sortTexts_[row]);
  }
  double number(size_t row) const { return numbers_[row]; }
  quint8 color(size_t row) const { return colors_[row]; }
  // The cell's own tooltip, or its text when it has none.
  QStringView tooltip(size_t row) const {
    return tooltips_.empty() || tooltips_[row].start == kNone ? text(row) : view(tooltips_[row]);
  }

 private:
  struct Span {
    quint32 start = 0;
    quint32 size = 0;
  };
  // A start no stored text uses. It tells "same as the shown text" from a text that is given but
  // empty, which has a real start and size 0.
  static constexpr quint32 kNone = std::numeric_limits<quint32>::max();
  static constexpr Span kSameAsText{kNone, 0};

  Span store(const QString& text) {
    const Span span{quint32(pool_.size()), quint32(text.size())};
    pool_.append(text);
    return span;
  }
  // The view points into pool_, so it holds only until the next store() or compaction; copy the
  // text to keep it longer.
  QStringView view(Span span) const {
    return QStringView(pool_).sliced(qsizetype(span.start), qsizetype(span.size));
  }

  // Copies the live texts into a new column and takes its place, which also resets stale_ to 0.
  // `kept` has one flag per row, by the old row numbers; an empty list keeps all rows.
  void compact(const std::vector<char>& kept) {
    CellColumn fresh;
    fresh.pool_.reserve(pool_.size() - stale_);
    for (size_t row = 0; row < texts_.size(); ++row) {
      if (!kept.empty() && !kept[row]) {
        continue;
      }
      fresh.texts_.push_back(fresh.store(text(row).toString()));
      fresh.sortTexts_.push_back(sortTexts_[row].start == kNone
                                     ? kSameAsText
                                     : fresh.store(view(sortTexts_[row]).toString()));
      fresh.numbers_.push_back(numbers_[row]);
      fresh.colors_.push_back(colors_[row]);
      if (!tooltips_.empty()) {
        fresh.tooltips_.push_back(tooltips_[row].start == kNone
                                      ? kSameAsText
                                      : fresh.store(view(tooltips_[row]).toString()));
      }
    }
    *this = std::move(fresh);
  }

  QString pool_;
  // Code units in pool_ that no span refers to any more.
  qsizetype stale_ = 0;
  std::vector<Span> texts_;
  std::vector<Span> sortTexts_;
  std::vector<double> numbers_;
  std::vector<quint8> colors_;
  std::vector<Span> tooltips_;  // empty while no cell of the column has one
};

// The list of colour names starts with an empty one, so that index 0 is taken by "no colour".
TableModel::TableModel(ColorLookup colors, QObject* parent)
    : QAbstractTableModel(parent), colors_(std::move(colors)), colorNames_{QString()} {}

TableModel::~TableModel() = default;

// Drops the rows too, since their cells belong to the old columns, and the sort, whose column
// number could now mean another column. The query stays and applies to the rows set next.
void TableModel::setColumns(QList<Column> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  cells_.assign(size_t(columns_.size()), CellColumn());
  keys_.clear();
  index_.clear();
  sortColumn_ = -1;
  rebuildOrder();
  rebuildMatches();
  rebuildShown();
  endResetModel();
}

int TableModel::columnOf(const QString& key) const {
  for (int i = 0; i < columns_.size(); ++i) {
    if (columns_[i].key == key) {
      return i;
    }
  }
  return -1;
}

quint8 TableModel::colorIndex(const QString& name) {
  if (name.isEmpty()) {
    return 0;
  }
  qsizetype at = colorNames_.indexOf(name);
  // The empty name is in the list as well, so it grows to 256 entries and the last index is 255,
  // the largest a quint8 holds. A new name after that gets 0, while names already listed keep
  // their colour.
  if (at < 0 && colorNames_.size() <= kMostColors) {
    colorNames_.append(name);
    at = colorNames_.size() - 1;
  }
  return at < 0 ? 0 : quint8(at);
}

namespace {

// Keys are compared as text, so the number 7 and the string "7" name the same row.
QString keyText(const QJsonValue& key) {
  return key.isString() ? key.toString() : QString::number(key.toDouble());
}

}  // namespace

// Reads a row given as an object or as a list into `key` and `cells`, one cell per column. On a
// problem it returns before writing to either. Not const, because a colour name seen for the first
// time is added to colorNames_.
std::optional<QString> TableModel::parseRow(const QJsonValue& value, QString* key,
                                            std::vector<Cell>* cells) {
  const bool isList = value.isArray();
  const QJsonArray list = isList ? value.toArray() : QJsonArray();
  const QJsonObject object = isList ? QJsonObject() : value.toObject();
  const QJsonValue rawKey = isList ? list.at(0) : object.value(QLatin1String("key"));
  if (!(value.isObject() || isList) || !(rawKey.isString() || rawKey.isDouble())) {
    return QStringLiteral("each row must be an object with a \"key\", or a list starting with it");
  }
  *key = keyText(rawKey);
  cells->resize(size_t(columns_.size()));
  for (qsizetype column = 0; column < columns_.size(); ++column) {
    // Position 0 of a list is the key, so column 0 is read from position 1. A list too short for
    // the columns, or an object without a column's key, gives an undefined value and so an empty
    // cell.
    const QJsonValue raw = isList ? list.at(column + 1) : object.value(columns_[column].key);
    const QJsonObject details = raw.toObject();
    Cell& cell = (*cells)[size_t(column)];
    // The callers reuse one vector for all rows, so what the previous row left must go.
    cell = Cell();
    const QJsonValue shown = raw.isObject() ? details.value(QLatin1String("text")) : raw;
    if (shown.isString()) {
      cell.text = shown.toString();
    } else if (shown.isDouble()) {
      cell.text = QString::number(shown.toDouble());
    } else if (shown.isBool()) {
      cell.text = shown.toBool() ? QStringLiteral("\u2713") : QString();
    }
    // A cell object can show one thing and sort by another: {"text": "1.5 GB", "value": 1500}
    // shows the text and sorts as 1500. Without "value" it sorts by its text. A plain string needs
    // no sortText, as the shown text already serves.
    const QJsonValue sortBy = raw.isObject() ? details.value(QLatin1String("value")) : raw;
    if (sortBy.isDouble() || sortBy.isBool()) {
      cell.number = sortBy.toDouble();
    } else if (sortBy.isString() && raw.isObject()) {
      cell.sortText = sortBy.toString();
    }
    if (raw.isObject()) {
      cell.color = colorIndex(details.value(QLatin1String("color")).toString());
      if (const QJsonValue tooltip = details.value(QLatin1String("tooltip")); tooltip.isString()) {
        cell.tooltip = tooltip.toString();
      }
    }
  }
  return std::nullopt;
}

// Builds the new rows aside and swaps them in only when all have been read, so a malformed row
// leaves the table unchanged. The sort and the query stay in force for the new rows. A text
// returned for duplicate keys is a warning: the rows are in place by then.
std::optional<QString> TableModel::setRows(const QJsonArray& rows) {
  std::vector<CellColumn> cells(size_t(columns_.size()));
  std::vector<QString> keys;
  keys.reserve(size_t(rows.size()));
  QHash<QString, int> index;
  index.reserve(rows.size());
  QString key;
  std::vector<Cell> row;
  bool duplicate = false;
  for (const QJsonValue& value : rows) {
    if (auto problem = parseRow(value, &key, &row)) {
      return problem;
    }
    if (const auto at = index.constFind(key); at != index.cend()) {
      // A later row with the same key replaces the earlier one.
      duplicate = true;
      // The row keeps the place of the first one with its key: keys a, b, a give the rows a, b,
      // with the cells of the last a.
      for (size_t column = 0; column < cells.size(); ++column) {
        cells[column].set(size_t(*at), row[column]);
      }
      continue;
    }
    index.insert(key, int(keys.size()));
    keys.push_back(key);
    for (size_t column = 0; column < cells.size(); ++column) {
      cells[column].append(row[column]);
    }
  }
  beginResetModel();
  cells_ = std::move(cells);
  keys_ = std::move(keys);
  index_ = std::move(index);
  rebuildOrder();
  rebuildMatches();
  rebuildShown();
  endResetModel();
  if (duplicate) {
    return QStringLiteral("row keys must be unique; a later row with the same key was kept");
  }
  return std::nullopt;
}

// Changes the stored rows as it reads, unlike setRows(): rows before a malformed one stay applied
// and are announced to the view, and those after it are not read. A key that comes twice in one
// batch is added first and then changed.
std::optional<QString> TableModel::upsertRows(const QJsonArray& rows) {
  QString key;
  std::vector<Cell> row;
  std::optional<QString> problem;
  QList<int> changed;
  const size_t before = keys_.size();
  for (const QJsonValue& value : rows) {
    if ((problem = parseRow(value, &key, &row))) {
      break;
    }
    const auto at = index_.constFind(key);
    if (at == index_.cend()) {
      index_.insert(key, int(keys_.size()));
      keys_.push_back(key);
      for (size_t column = 0; column < cells_.size(); ++column) {
        cells_[column].append(row[column]);
      }
    } else {
      changed.append(*at);
      for (size_t column = 0; column < cells_.size(); ++column) {
        cells_[column].set(size_t(*at), row[column]);
      }
    }
  }
  const int added = int(keys_.size() - before);
  if (sortColumn_ < 0 && query_.empty()) {
    // The program's order, all rows shown: new rows go at the end and
    // changed ones change in place, so that the view keeps its place.
    if (added > 0) {
      // With no sort and no query, stored and view row numbers are the same, so `before` serves as
      // the first new view row: 5 rows and 2 added give 5 to 6. rowCount() counts shown_, which
      // grows only in rebuildShown(), so the view sees the new count between the two
      // notifications, as Qt requires.
      beginInsertRows({}, int(before), int(keys_.size()) - 1);
      rebuildOrder();
      rebuildMatches();
      rebuildShown();
      endInsertRows();
    }
    // Announced after the insertion, since a changed row may be one that this same batch added.
    for (int at : changed) {
      emit dataChanged(index(at, 0), index(at, columnCount() - 1));
    }
    return problem;
  }
  // Under a sort or a query, one changed cell can move its row, hide it or bring it back, so the
  // whole view is reset. A batch that changed nothing causes no reset.
  if (added > 0 || !changed.isEmpty()) {
    beginResetModel();
    rebuildOrder();
    rebuildMatches();
    rebuildShown();
    endResetModel();
  }
  return problem;
}

void TableModel::removeRowsWithKeys(const QStringList& keys) {
  std::vector<char> kept(keys_.size(), 1);
  bool any = false;
  for (const QString& key : keys) {
    if (const auto at = index_.constFind(key); at != index_.cend()) {
      kept[size_t(*at)] = 0;
      any = true;
    }
  }
  // Without a known key there is nothing to remove, and a reset would cost the view its selection
  // for no gain.
  if (!any) {
    return;
  }
  beginResetModel();
  // Each column drops the same rows as keys_ does below; a row number must mean the same row in
  // all of them.
  for (CellColumn& column : cells_) {
    column.keep(kept);
  }
  std::vector<QString> remaining;
  remaining.reserve(keys_.size());
  for (size_t row = 0; row < keys_.size(); ++row) {
    if (kept[row]) {
      remaining.push_back(std::move(keys_[row]));
    }
  }
  keys_ = std::move(remaining);
  // Rows after a removed one move up, so the numbers in index_ are out of date: with b gone from
  // a, b, c, the row c goes from 2 to 1. The rebuilds below rely on the new numbering.
  reindex();
  rebuildOrder();
  rebuildMatches();
  rebuildShown();
  endResetModel();
}

void TableModel::reindex() {
  index_.clear();
  index_.reserve(qsizetype(keys_.size()));
  for (size_t row = 0; row < keys_.size(); ++row) {
    index_.insert(keys_[row], int(row));
  }
}

void TableModel::setQuery(TableQuery query) {
  if (query == query_) {
    return;  // the same rows in the same order
  }
  beginResetModel();
  query_ = std::move(query);
  // order_ covers hidden rows too, so a new query needs no new sort.
  rebuildMatches();
  rebuildShown();
  endResetModel();
}

// A column out of range, such as -1, brings back the order in which the rows were stored. The
// query is not affected, so matches_ stays as it is.
void TableModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column >= 0 && column < columns_.size() ? column : -1;
  sortOrder_ = order;
  // The same rows in a new order: selections and the current row follow
  // their rows.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList persistent = persistentIndexList();
  std::vector<int> stored;
  stored.reserve(size_t(persistent.size()));
  // Persistent indexes hold view rows, which are about to change meaning, so they are first turned
  // into stored rows. If view row 0 shows stored row 3 and the sort puts that at view row 2, the
  // index moves to row 2. The lookup below finds a place for each, as sorting hides no row.
  for (const QModelIndex& index : persistent) {
    stored.push_back(shown_[size_t(index.row())]);
  }
  rebuildOrder();
  rebuildShown();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (qsizetype i = 0; i < persistent.size(); ++i) {
    moved.append(index(shownAt_[size_t(stored[size_t(i)])], persistent[i].column()));
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Sorts the numbers of all stored rows, hidden ones included. Rows that compare equal stay in
// stored order when ascending.
void TableModel::rebuildOrder() {
  order_.resize(keys_.size());
  std::iota(order_.begin(), order_.end(), 0);
  if (sortColumn_ < 0) {
    return;
  }
  const CellColumn& column = cells_[size_t(sortColumn_)];
  // Numbers first, by value; then texts by their sort forms.
  const auto texts = std::stable_partition(order_.begin(), order_.end(), [&column](int row) {
    return !std::isnan(column.number(size_t(row)));
  });
  // Only real numbers are left in this range. A NaN among them would break the strict ordering
  // std::stable_sort needs.
  std::stable_sort(order_.begin(), texts, [&column](int a, int b) {
    return column.number(size_t(a)) < column.number(size_t(b));
  });
  // The texts' sort forms end to end, made once per sort.
  QString forms;
  std::vector<std::pair<TextSpan, int>> keyed;
  keyed.reserve(size_t(order_.end() - texts));
  for (auto row = texts; row != order_.end(); ++row) {
    // Positions are kept rather than views, because `forms` may move in memory while it grows;
    // views are taken once it is complete.
    const auto start = quint32(forms.size());
    appendSortForm(column.sortText(size_t(*row)), forms);
    keyed.push_back({{start, quint32(forms.size()) - start}, *row});
  }
  const QStringView all(forms);
  const auto form = [&all](TextSpan span) { return all.sliced(span.start, span.size); };
  std::stable_sort(keyed.begin(), keyed.end(), [&form](const auto& a, const auto& b) {
    return form(a.first).compare(form(b.first)) < 0;
  });
  // `keyed` has one entry for each row from `texts` on, so this overwrites exactly that part of
  // order_.
  std::transform(keyed.begin(), keyed.end(), texts, [](const auto& each) { return each.second; });
  // Reversing the whole list also puts texts before numbers and turns equal rows around: 1, 2, "a"
  // becomes "a", 2, 1.
  if (sortOrder_ == Qt::DescendingOrder) {
    std::reverse(order_.begin(), order_.end());
  }
}

// A row must pass the key set, all conditions and all words. Each word may be found in a different
// searched column, and only shown texts are searched, not sort texts or tooltips. The column
// numbers in `conditions` must be valid.
bool TableModel::rowMatches(
    size_t row, const QList<int>& searched,
    const QList<std::pair<int, const TableQuery::Condition*>>& conditions) const {
  // No key set means no restriction, while an empty set lets no row through.
  if (query_.keys && !query_.keys->contains(keys_[row])) {
    return false;
  }
  for (const auto& [column, condition] : conditions) {
    const CellColumn& cells = cells_[size_t(column)];
    if (!meetsCondition(*condition, cells.number(row), cells.text(row))) {
      return false;
    }
  }
  for (const QString& word : query_.words) {
    const bool found = std::any_of(searched.begin(), searched.end(), [&](int column) {
      return cells_[size_t(column)].text(row).contains(word, Qt::CaseInsensitive);
    });
    if (!found) {
      return false;
    }
  }
  return true;
}

// Works out the query's columns once, before the loop, rather than by key for every row. The
// pointers in `conditions` refer into query_, which must not change meanwhile.
void TableModel::rebuildMatches() {
  matches_.assign(keys_.size(), 1);
  if (query_.empty()) {
    return;
  }
  QList<int> searched;
  for (int column = 0; column < columns_.size(); ++column) {
    if (query_.columns.isEmpty() || query_.columns.contains(columns_[column].key)) {
      searched.append(column);
    }
  }
  QList<std::pair<int, const TableQuery::Condition*>> conditions;
  for (const TableQuery::Condition& condition : query_.conditions) {
    conditions.append({columnOf(condition.column), &condition});
  }
  // A condition on a column the table lacks matches no row. The check also keeps the -1 from
  // columnOf() out of rowMatches(), where it would be used as an index.
  const bool unknownColumn = std::any_of(conditions.begin(), conditions.end(),
                                         [](const auto& each) { return each.first < 0; });
  for (size_t row = 0; row < keys_.size(); ++row) {
    matches_[row] = !unknownColumn && rowMatches(row, searched, conditions);
  }
}

// With order_ 2, 0, 1 and row 0 filtered out, shown_ becomes 2, 1 and shownAt_ becomes -1, 1, 0.
void TableModel::rebuildShown() {
  shown_.clear();
  shownAt_.assign(keys_.size(), -1);
  for (int row : order_) {
    if (matches_[size_t(row)]) {
      shownAt_[size_t(row)] = int(shown_.size());
      shown_.push_back(row);
    }
  }
}

// Gives the view row, not the stored one; -1 stands for an unknown key as well as for a row the
// query hides.
int TableModel::rowOf(const QString& key) const {
  const auto at = index_.constFind(key);
  return at == index_.cend() ? -1 : shownAt_[size_t(*at)];
}

// Cells have no children, so a valid parent has no rows; only the root does.
int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(shown_.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
    return {};
  }
  const size_t row = size_t(shown_[size_t(index.row())]);
  const CellColumn& cells = cells_[size_t(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      return cells.text(row).toString();
    case Qt::ToolTipRole:
      return cells.tooltip(row).toString();
    case kKeyRole:
      return keys_[row];
    case kElideRole:
      return int(columns_[index.column()].elide);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(columns_[index.column()].alignment | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      // The name is looked up on each request instead of storing a colour, so the answer can
      // follow a change of palette. A name the lookup does not know leaves the view's default text
      // colour.
      if (const quint8 color = cells.color(row); color != 0) {
        if (const QColor named = colors_(colorNames_[color]); named.isValid()) {
          return named;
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
