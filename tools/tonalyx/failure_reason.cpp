#include "failure_reason.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "decode/container_layout.h"
#include "fileio/unique_fd.h"

namespace cli {

std::string failureReason(const std::string& path, const std::string& libraryMessage) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "file not found" : systemErrorText(errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return "is a folder";
  }
  const tonalyx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return errno == EACCES || errno == EPERM ? "permission denied" : systemErrorText(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return "not a regular file";
  }
  if (status.st_size == 0) {
    return "empty";
  }
  const std::optional<tonalyx::ContainerHeader> header = tonalyx::readContainerHeader(fd.get());
  if (header && header->cutShort) {
    return "truncated";
  }
  return libraryMessage.empty() ? "not audio" : "not audio (" + libraryMessage + ")";
}

std::string systemErrorText(int error) {
  // strerrordesc_np, unlike strerror, is safe on any thread.
  const char* description = ::strerrordesc_np(error);
  std::string text = description != nullptr ? description : "error " + std::to_string(error);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace cli
