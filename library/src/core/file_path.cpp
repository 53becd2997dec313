#include "core/file_path.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tonalyx {

std::string_view fileExtension(std::string_view path) {
  // A drive prefix is never part of the file name.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  std::string_view name = path;
  if (const auto separator = path.find_last_of("/\\"); separator != std::string_view::npos) {
    name = path.substr(separator + 1);
  }
  // "name:stream" names a data stream of "name"; the stream part is cut off.
  if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }

  if (name.size() <= 1) {
    return {};
  }
  if (name.back() == '.') {
    return name == ".." ? std::string_view{} : name.substr(name.size() - 1);
  }
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return name.substr(dot);
}

bool extensionIs(std::string_view extension, std::string_view expected) {
  if (extension.size() != expected.size()) {
    return false;
  }
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != expected[i]) {
      return false;
    }
  }
  return true;
}

bool pathExists(const char* path) noexcept {
  if (path == nullptr) {
    return false;
  }
  struct stat status {};
  return ::stat(path, &status) == 0;
}

UniqueFd openRegularFileForReading(const char* path) noexcept {
  if (path == nullptr) {
    return {};
  }
  // O_NONBLOCK keeps a FIFO or device from blocking the open; the type check
  // below then refuses it. Regular files ignore the flag for reads.
  UniqueFd fd{::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!fd) {
    return {};
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return {};
  }
  // Back to ordinary blocking reads for the decoder.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
    return {};
  }
  return fd;
}

}  // namespace tonalyx
