#pragma once

#include <stdexcept>

namespace tonalyx::keyfinder {

// Everything the key finder rejects: unusable audio parameters, samples or
// intermediate values that are not finite, indices out of range.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tonalyx::keyfinder
