#pragma once

#include <cstddef>
#include <new>

#include "core/sample_buffer.h"

namespace tonalyx {

// A standard allocator for containers that may hold whole files: large
// blocks get the huge-page hint of adviseSequentialFill, which saves most of
// the page faults of filling them.
template <typename T>
struct LargeBufferAllocator {
  using value_type = T;

  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    void* memory = ::operator new(count * sizeof(T));
    adviseSequentialFill(memory, count * sizeof(T));
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) noexcept { ::operator delete(memory); }

  template <typename U>
  bool operator==(const LargeBufferAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace tonalyx
