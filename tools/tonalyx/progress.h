#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace cli {

// A one-line progress bar on standard error, drawn only when standard error
// is a terminal and there are enough files for it to help: files done and
// failed, and the estimated time left, fitted to the terminal's width.
class Progress {
 public:
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Call around anything else written to the terminal.
  void clear();
  void draw();

  void finished(bool failed);

  // The line for a terminal `columns` characters wide (exposed for tests).
  std::string line(std::size_t columns) const;

 private:
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace cli
