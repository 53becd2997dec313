#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tonalyx::keyfinder {

// A process-wide table of values that are built on first use and never
// change afterwards, so any number of threads may read a published entry.
// Entries are never removed (their addresses stay valid); once `capacity`
// keys are held, further keys are built for the caller alone.
template <typename Key, typename Value>
class ImmutableCache {
 public:
  explicit ImmutableCache(std::size_t capacity) : capacity_(capacity) {}
  ImmutableCache(const ImmutableCache&) = delete;
  ImmutableCache& operator=(const ImmutableCache&) = delete;

  // The value for `key`, made with `build()` if it does not exist yet. When
  // the table is full the value is built into `privateCopy`, which must then
  // outlive the returned reference.
  template <typename Build>
  const Value& get(const Key& key, std::optional<Value>& privateCopy, Build&& build) {
    {
      const std::lock_guard lock(mutex_);
      if (const auto found = entries_.find(key); found != entries_.end()) {
        return *found->second;
      }
      if (entries_.size() < capacity_) {
        auto value = std::make_unique<const Value>(build());
        return *entries_.emplace(key, std::move(value)).first->second;
      }
    }
    privateCopy.emplace(build());
    return *privateCopy;
  }

 private:
  std::mutex mutex_;
  std::map<Key, std::unique_ptr<const Value>> entries_;
  std::size_t capacity_;
};

}  // namespace tonalyx::keyfinder
