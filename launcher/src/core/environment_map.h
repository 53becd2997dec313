#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A map from variable name to value that keeps the order in which names were
// first added: the Python program sees its variables in that order.
class EnvironmentMap {
 public:
  using Entry = std::pair<QString, QString>;

  // Adds the variable at the end, or replaces its value where it already is.
  void set(const QString& name, const QString& value);
  std::optional<QString> value(const QString& name) const;

  const QList<Entry>& entries() const noexcept { return entries_; }
  bool isEmpty() const noexcept { return entries_.isEmpty(); }
  qsizetype size() const noexcept { return entries_.size(); }

 private:
  QList<Entry> entries_;
};
