#include "platform/process_environment.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Every table and text published so far. A reader may have loaded any of
// them just before a change, so none is freed: the environment is small and
// changes a few times, and each distinct text is kept once.
struct Published {
  std::mutex writers;
  std::unordered_set<std::string> texts;  // "NAME=VALUE"; nodes never move
  std::vector<std::unique_ptr<char*[]>> tables;
  std::size_t capacity = 0;  // slots of tables.back(), the final null included
};

Published& published() {
  // Never destroyed: the environment points into it until the process ends,
  // also while other static objects are destroyed.
  alignas(Published) static std::byte storage[sizeof(Published)];
  static Published* const instance = std::construct_at(reinterpret_cast<Published*>(storage));
  return *instance;
}

constexpr std::size_t kSmallestTable = 64;

bool validName(const QByteArray& name) {
  return !name.isEmpty() && !name.contains('=') && !name.contains('\0');
}

std::size_t countOf(char** table) {
  std::size_t count = 0;
  while (table != nullptr && table[count] != nullptr) {
    ++count;
  }
  return count;
}

bool isEntryOf(const char* entry, const QByteArray& name) {
  const auto length = static_cast<std::size_t>(name.size());
  return std::strncmp(entry, name.constData(), length) == 0 && entry[length] == '=';
}

std::optional<std::size_t> indexOf(char** table, std::size_t count, const QByteArray& name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (isEntryOf(table[i], name)) {
      return i;
    }
  }
  return std::nullopt;
}

// Readers see a slot or the table pointer either before or after the store,
// never half of it.
void store(char*& slot, char* entry) {
  std::atomic_ref<char*>(slot).store(entry, std::memory_order_release);
}

// A new table, all null, with room to grow; published once filled.
std::unique_ptr<char* []> newTable(Published& state, std::size_t count) {
  state.capacity = std::max(kSmallestTable, 2 * (count + 2));
  return std::make_unique<char*[]>(state.capacity);
}

void publish(Published& state, std::unique_ptr<char*[]> table) {
  std::atomic_ref<char**>(environ).store(table.get(), std::memory_order_release);
  state.tables.push_back(std::move(table));
}

}  // namespace

bool setProcessVariable(const QByteArray& name, const QByteArray& value) {
  if (!validName(name) || value.contains('\0')) {
    return false;
  }
  Published& state = published();
  const std::lock_guard guard(state.writers);
  char* entry = const_cast<char*>(
      state.texts.insert(name.toStdString() + '=' + value.toStdString()).first->c_str());
  char** current = environ;
  const std::size_t count = countOf(current);
  if (const auto index = indexOf(current, count, name)) {
    store(current[*index], entry);
    return true;
  }
  // Room left in the launcher's own table: the slot after the new entry is
  // already the final null.
  if (!state.tables.empty() && current == state.tables.back().get() && count + 1 < state.capacity) {
    store(current[count], entry);
    return true;
  }
  std::unique_ptr<char*[]> table = newTable(state, count);
  std::copy_n(current, count, table.get());
  table[count] = entry;
  publish(state, std::move(table));
  return true;
}

bool unsetProcessVariable(const QByteArray& name) {
  if (!validName(name)) {
    return false;
  }
  Published& state = published();
  const std::lock_guard guard(state.writers);
  char** current = environ;
  const std::size_t count = countOf(current);
  if (!indexOf(current, count, name)) {
    return true;
  }
  std::unique_ptr<char*[]> table = newTable(state, count);
  std::copy_if(current, current + count, table.get(),
               [&name](const char* entry) { return !isEntryOf(entry, name); });
  publish(state, std::move(table));
  return true;
}
