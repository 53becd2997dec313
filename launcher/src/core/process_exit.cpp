#include "core/process_exit.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// A fixed table, so that a signal handler can walk it without allocating or
// locking: entries are written whole before the count that publishes them.
constexpr std::size_t kMaxFiles = 16;
constexpr std::size_t kMaxPathBytes = 4096;

struct FilesToRemove {
  std::mutex writers;
  std::array<std::array<char, kMaxPathBytes>, kMaxFiles> paths{};
  std::atomic<std::size_t> count{0};
};

FilesToRemove& filesToRemove() {
  static FilesToRemove files;
  return files;
}

// Async-signal-safe: unlink only.
void removeRegisteredFiles() {
  FilesToRemove& files = filesToRemove();
  const std::size_t count = files.count.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    ::unlink(files.paths[i].data());
  }
}

extern "C" void removeFilesAndDie(int signalNumber) {
  removeRegisteredFiles();
  // Die of the same signal, so that the parent sees how the launcher ended.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

void removeOnExit(const QString& path) {
  const QByteArray native = QFile::encodeName(QDir::current().absoluteFilePath(path));
  FilesToRemove& files = filesToRemove();
  const std::lock_guard guard(files.writers);
  const std::size_t index = files.count.load(std::memory_order_relaxed);
  if (index == kMaxFiles || static_cast<std::size_t>(native.size()) >= kMaxPathBytes) {
    return;  // left for the next start's sweep of stale socket files
  }
  std::memcpy(files.paths[index].data(), native.constData(),
              static_cast<std::size_t>(native.size()));
  files.paths[index][static_cast<std::size_t>(native.size())] = '\0';
  files.count.store(index + 1, std::memory_order_release);
}

void removeFilesOnTermination() {
  struct sigaction action {};
  action.sa_handler = removeFilesAndDie;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    ::sigaction(signalNumber, &action, nullptr);
  }
}

void exitProcessNow(int status) {
  removeRegisteredFiles();
  std::fflush(nullptr);
  ::_exit(status);
}
