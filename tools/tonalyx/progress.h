#pragma once

#include <cstddef>
#include <string>

namespace cli {

// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and there are enough files for it to help.
class Progress {
 public:
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void starting(std::size_t index, const std::string& path);

 private:
  std::size_t total_;
  bool enabled_;
};

}  // namespace cli
