#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {
constexpr std::size_t filesWorthABar = 4;
constexpr int barWidth = 30;
}  // namespace

Progress::Progress(std::size_t total)
    : total_(total), enabled_(total >= filesWorthABar && ::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (enabled_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
}

void Progress::starting(std::size_t index, const std::string& path) {
  if (!enabled_) return;
  const int filled = static_cast<int>(barWidth * index / total_);
  std::string name = path.size() > 40 ? "..." + path.substr(path.size() - 37) : path;
  std::fprintf(stderr, "\r\033[K[%s%s] %zu/%zu %s", std::string(filled, '#').c_str(),
               std::string(barWidth - filled, '.').c_str(), index + 1, total_, name.c_str());
  std::fflush(stderr);
}

}  // namespace cli
