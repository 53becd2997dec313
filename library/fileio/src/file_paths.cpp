/*
 * Resolves paths and splits them into folder and name as plain text; only resolving and syncing
 * touch the file system.
 */
#include "fileio/file_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "fileio/unique_fd.h"

namespace tonalyx {
namespace {

struct FreeDeleter {
  void operator()(char* text) const noexcept { std::free(text); }
};

}  // namespace

std::string resolveTarget(const char* path) {
  const std::unique_ptr<char, FreeDeleter> resolved{::realpath(path, nullptr)};
  return resolved ? std::string{resolved.get()} : std::string{};
}

std::string folderOf(const std::string& target) {
  const auto slash = target.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // For "/a" the text before the slash is empty, so the root is named explicitly.
  return slash == 0 ? std::string{"/"} : target.substr(0, slash);
}

std::string nameOf(const std::string& target) {
  // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
  return target.substr(target.find_last_of('/') + 1);
}

bool syncFolder(const std::string& folder) noexcept {
  const UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  return fd && ::fsync(fd.get()) == 0;
}

}  // namespace tonalyx
