#pragma once

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>

// Which rows of a table to show, as the program asks for them with the
// "filter" property: words to find in the rows' texts, and conditions on
// single columns. The view checks every row itself, so the program sends a
// few bytes per keystroke however long the table is.
//
//   {"text": "echo live",               every word in some searched column
//    "columns": ["title", "artist"],    the columns the words are looked for in
//    "where": [{"column": "lufs", "op": "<", "value": -14}]}
//
// Words and texts compare without regard to case; a condition compares as
// numbers when both the cell and the value are numbers, otherwise as texts.
struct TableQuery {
  enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Contains };
  struct Condition {
    QString column;
    Op op = Op::Equal;
    std::variant<double, QString> value;
    bool operator==(const Condition&) const = default;
  };

  QStringList words;    // case-folded
  QStringList columns;  // empty: all columns
  QList<Condition> conditions;
  // The older way of filtering: only the rows with these keys.
  std::optional<QSet<QString>> keys;

  bool empty() const { return words.isEmpty() && conditions.isEmpty() && !keys; }
  bool operator==(const TableQuery&) const = default;

  // The query in a "filter" value; null gives the empty query. A value of
  // another form gives nothing, with the reason in `problem`.
  static std::optional<TableQuery> fromJson(const QJsonValue& value, QString* problem);
};

// Whether one cell meets a condition: its number (NaN for a text) and text.
bool meetsCondition(const TableQuery::Condition& condition, double number, QStringView text);
