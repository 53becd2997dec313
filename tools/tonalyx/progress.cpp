#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {

constexpr std::size_t kFilesWorthABar = 4;
constexpr std::size_t kDefaultColumns = 80;
constexpr std::size_t kWidestBar = 40;
constexpr std::size_t kNarrowestBar = 5;

std::size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultColumns;
}

std::string duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(std::size_t total)
    : total_(total),
      enabled_(total >= kFilesWorthABar && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {
  draw();
}

// A finished run leaves its full bar on screen; an interrupted one clears it.
Progress::~Progress() {
  if (enabled_ && done_ == total_) {
    draw();
    std::fputs("\n", stderr);
  } else {
    clear();
  }
}

void Progress::clear() {
  if (enabled_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void Progress::draw() {
  if (enabled_) {
    // One column stays free so that the cursor never wraps to a new line.
    std::fprintf(stderr, "\r\033[K%s", line(terminalColumns() - 1).c_str());
    std::fflush(stderr);
  }
}

void Progress::finished(bool failed) {
  ++done_;
  failed_ += failed ? 1 : 0;
  clear();
  draw();
}

std::string Progress::line(std::size_t columns) const {
  std::string counts(" ");
  counts.append(std::to_string(done_)).append("/").append(std::to_string(total_)).append(" done");
  if (failed_ > 0) {
    counts.append(", ").append(std::to_string(failed_)).append(" failed");
  }
  if (done_ > 0 && done_ < total_) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    counts.append(", ").append(duration(elapsed / done_ * (total_ - done_))).append(" left");
  }
  // The bar takes what the counts leave, within limits; all of it is ASCII,
  // so characters and bytes agree.
  const std::size_t room = columns > counts.size() + 2 ? columns - counts.size() - 2 : 0;
  if (room < kNarrowestBar) {
    return counts.substr(0, columns);
  }
  const std::size_t width = std::min(room, kWidestBar);
  const std::size_t filled = total_ == 0 ? width : width * done_ / total_;
  std::string bar("[");
  bar.append(filled, '#').append(width - filled, '.').append("]").append(counts);
  return bar;
}

}  // namespace cli
