#include "core/process_exit.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct FilesToRemove {
  std::mutex lock;
  std::vector<std::string> paths;
};

FilesToRemove& filesToRemove() {
  static FilesToRemove files;
  return files;
}

}  // namespace

void removeOnExit(const QString& path) {
  FilesToRemove& files = filesToRemove();
  const std::lock_guard guard(files.lock);
  files.paths.push_back(QFile::encodeName(QDir::current().absoluteFilePath(path)).toStdString());
}

void exitProcessNow(int status) {
  {
    FilesToRemove& files = filesToRemove();
    const std::lock_guard guard(files.lock);
    for (const std::string& path : files.paths) {
      ::unlink(path.c_str());
    }
  }
  std::fflush(nullptr);
  ::_exit(status);
}
