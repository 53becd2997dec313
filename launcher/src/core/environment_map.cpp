/*
 * Searches a list front to back by exact, case-sensitive name; set keeps names unique, and an
 * absent name gives nullopt, not an empty string.
 */
#include "core/environment_map.h"

void EnvironmentMap::set(const QString& name, const QString& value) {
  for (Entry& entry : entries_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  entries_.append({name, value});
}

std::optional<QString> EnvironmentMap::value(const QString& name) const {
  for (const Entry& entry : entries_) {
    if (entry.first == name) {
      return entry.second;
    }
  }
  return std::nullopt;
}
