#pragma once

#include <span>

namespace tonalyx::keyfinder {

// Whether every value is finite (neither infinite nor NaN). Checks all of
// them without a branch per value, on the widest vectors the CPU has: the
// key finder checks every mixed and every windowed sample.
bool allFinite(std::span<const double> values) noexcept;

}  // namespace tonalyx::keyfinder
