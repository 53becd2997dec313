#include "encode/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/sample_buffer.h"
#include "core/unique_fd.h"

namespace tonalyx {

namespace {

// The new file until it has been renamed into place: removed unless kept.
class PendingFile {
 public:
  PendingFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    fd_.reset();
    if (!kept_) {
      ::unlink(path_.c_str());
    }
  }

  int fd() const noexcept { return fd_.get(); }
  const std::string& path() const noexcept { return path_; }
  // Closes the descriptor and reports whether the close succeeded.
  bool close() noexcept { return ::close(fd_.release()) == 0; }
  void keep() noexcept { kept_ = true; }

 private:
  UniqueFd fd_;
  std::string path_;
  bool kept_ = false;
};

bool writeAll(int fd, std::span<const unsigned char> bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// The file a path finally names, symbolic links resolved, or empty.
std::string resolveTarget(const char* path) {
  const std::unique_ptr<char, FreeDeleter> resolved{::realpath(path, nullptr)};
  return resolved ? std::string{resolved.get()} : std::string{};
}

// A hidden name beside the target; the target's own name (shortened so the
// result stays within the file-name limit) shows what a leftover belonged to.
std::string temporaryTemplate(const std::string& target) {
  const auto slash = target.find_last_of('/');
  const std::string folder = target.substr(0, slash + 1);
  const std::string name = target.substr(slash + 1, 200);
  return folder + "." + name + ".XXXXXX";
}

// Durability of the rename itself; the replacement has happened either way.
void syncFolderOf(const std::string& target) noexcept {
  const auto slash = target.find_last_of('/');
  const std::string folder = slash == 0 ? std::string{"/"} : target.substr(0, slash);
  const UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd) {
    ::fsync(fd.get());
  }
}

}  // namespace

bool replaceFileContent(const char* path, std::span<const unsigned char> bytes) {
  const std::string target = resolveTarget(path);
  if (target.empty()) {
    return false;
  }

  // Opening without O_TRUNC proves the file may be written and changes
  // nothing. O_NONBLOCK keeps a FIFO from hanging the open.
  struct stat original {};
  {
    const UniqueFd probe{::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (!probe || ::fstat(probe.get(), &original) != 0 || !S_ISREG(original.st_mode)) {
      return false;
    }
  }

  std::string temporaryPath = temporaryTemplate(target);
  UniqueFd fd{::mkostemp(temporaryPath.data(), O_CLOEXEC)};
  if (!fd) {
    return false;
  }
  PendingFile pending{std::move(fd), std::move(temporaryPath)};

  if (!writeAll(pending.fd(), bytes)) {
    return false;
  }
  // Keeping the owner is only possible with the right privileges; a file the
  // caller may write but does not own then becomes the caller's.
  if (original.st_uid != ::geteuid() || original.st_gid != ::getegid()) {
    [[maybe_unused]] const int ignored = ::fchown(pending.fd(), original.st_uid, original.st_gid);
  }
  if (::fchmod(pending.fd(), original.st_mode & 0777) != 0 || ::fsync(pending.fd()) != 0 ||
      !pending.close()) {
    return false;
  }
  if (::rename(pending.path().c_str(), target.c_str()) != 0) {
    return false;
  }
  pending.keep();
  syncFolderOf(target);
  return true;
}

}  // namespace tonalyx
