/*
 * Turns the JSON of a filter into a TableQuery and tests single cells against its conditions.
 * fromJson checks the outer shape first, then splits the words, copies the column keys and has
 * conditionFrom build each condition; one bad condition rejects the whole filter. meetsCondition
 * later picks a numeric or a text comparison by the type the condition's value holds, with compare
 * applying the operator.
 */
#include "ui/client/table_query.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, TableQuery::Op>, 8> kOps{{
    {"=", TableQuery::Op::Equal},
    {"==", TableQuery::Op::Equal},
    {"!=", TableQuery::Op::NotEqual},
    {"<", TableQuery::Op::Less},
    {"<=", TableQuery::Op::LessOrEqual},
    {">", TableQuery::Op::Greater},
    {">=", TableQuery::Op::GreaterOrEqual},
    {"contains", TableQuery::Op::Contains},
}};

const char* const kFilterForm =
    "null, or {\"text\": words, \"columns\": [column keys], \"where\": [{\"column\", \"op\" "
    "(=, !=, <, <=, >, >=, contains), \"value\"}]}";

std::optional<TableQuery::Condition> conditionFrom(const QJsonValue& value) {
  const QJsonObject object = value.toObject();
  const QJsonValue column = object.value(QLatin1String("column"));
  const QJsonValue compared = object.value(QLatin1String("value"));
  // The value must fit the variant, which holds a number or a text, so true, null, a list or an
  // object rejects the condition.
  if (!column.isString() || !(compared.isDouble() || compared.isString())) {
    return std::nullopt;
  }
  // A missing "op", or one that is not a string, reads as "=": {"column": "bpm", "value": 120}
  // asks for cells equal to 120.
  const QString opName = object.value(QLatin1String("op")).toString(QStringLiteral("="));
  // The spelling must match exactly; an operator not in the table falls through to nullopt.
  for (const auto& [name, op] : kOps) {
    if (opName == QLatin1String(name)) {
      TableQuery::Condition condition{column.toString(), op, {}};
      if (compared.isDouble()) {
        condition.value = compared.toDouble();
      } else {
        condition.value = compared.toString();
      }
      return condition;
    }
  }
  return std::nullopt;
}

template <class T>
bool compare(TableQuery::Op op, const T& left, const T& right) {
  switch (op) {
    case TableQuery::Op::Equal:
      return left == right;
    case TableQuery::Op::NotEqual:
      return left != right;
    case TableQuery::Op::Less:
      return left < right;
    case TableQuery::Op::LessOrEqual:
      return left <= right;
    case TableQuery::Op::Greater:
      return left > right;
    case TableQuery::Op::GreaterOrEqual:
      return left >= right;
    // Two numbers never satisfy "contains". For text values meetsCondition handles it before
    // calling compare.
    case TableQuery::Op::Contains:
      return false;
  }
  return false;
}

}  // namespace

std::optional<TableQuery> TableQuery::fromJson(const QJsonValue& value, QString* problem) {
  TableQuery query;
  // Only an explicit null means no filter; an undefined value is not an object and is refused
  // below.
  if (value.isNull()) {
    return query;
  }
  const QJsonObject object = value.toObject();
  const QJsonValue text = object.value(QLatin1String("text"));
  const QJsonValue columns = object.value(QLatin1String("columns"));
  const QJsonValue where = object.value(QLatin1String("where"));
  // Each part may be absent or null, which the conversions below read as empty. A part of another
  // type is refused instead of being silently ignored.
  const bool wellFormed = value.isObject() &&
                          (text.isUndefined() || text.isNull() || text.isString()) &&
                          (columns.isUndefined() || columns.isNull() || columns.isArray()) &&
                          (where.isUndefined() || where.isNull() || where.isArray());
  if (!wellFormed) {
    *problem = QString::fromLatin1(kFilterForm);
    return std::nullopt;
  }
  // Folding happens once here, not per row. "Echo  Live" becomes "echo" and "live"; the double
  // space adds no empty word.
  query.words = text.toString().toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QJsonValue& column : columns.toArray()) {
    query.columns.append(column.toString());
  }
  for (const QJsonValue& each : where.toArray()) {
    auto condition = conditionFrom(each);
    if (!condition) {
      *problem = QString::fromLatin1(kFilterForm);
      return std::nullopt;
    }
    query.conditions.append(std::move(*condition));
  }
  return query;
}

bool meetsCondition(const TableQuery::Condition& condition, double number, QStringView text) {
  if (const double* wanted = std::get_if<double>(&condition.value)) {
    if (!std::isnan(number)) {
      return compare(condition.op, number, *wanted);
    }
    // A text cell against a number: only "not equal" holds.
    return condition.op == TableQuery::Op::NotEqual;
  }
  // The value is a text, so the cell's text is compared even when the cell also has a number.
  const QString& wanted = std::get<QString>(condition.value);
  if (condition.op == TableQuery::Op::Contains) {
    return text.contains(wanted, Qt::CaseInsensitive);
  }
  // The three-way result is compared with 0: "abc" against "ABD" gives a negative number, so "<",
  // "<=" and "!=" hold.
  return compare(condition.op, text.compare(wanted, Qt::CaseInsensitive), 0);
}
