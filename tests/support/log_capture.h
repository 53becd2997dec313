#pragma once

#include <string>
#include <vector>

namespace test_support {

// Installs a log callback for its lifetime and records every message, one
// entry per callback call. Removes the callback on destruction.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages() const;
  void clear();
};

}  // namespace test_support
