#include "tags/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure_reason.h"

namespace cli {
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + systemErrorText(error));
}

// The list of names, or the value of one name, through the usual two-step
// dance: ask the size, then read (again if it grew meanwhile).
template <typename Read>
std::vector<char> readSized(Read read, const char* what) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) {
      fail(what, errno);
    }
    std::vector<char> buffer(static_cast<std::size_t>(size));
    const ssize_t got = read(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (errno != ERANGE) {
      fail(what, errno);
    }
  }
}

void copyExtendedAttributes(int from, int to) {
  if (::flistxattr(from, nullptr, 0) < 0 && errno == ENOTSUP) {
    return;  // a file system without them: nothing to keep
  }
  const auto names =
      readSized([&](char* data, std::size_t size) { return ::flistxattr(from, data, size); },
                "cannot read the file's extended attributes");
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(&names[at]);
    at += name.size() + 1;
    const auto value = readSized(
        [&](char* data, std::size_t size) { return ::fgetxattr(from, name.c_str(), data, size); },
        "cannot read the file's extended attributes");
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      fail("cannot keep the file's extended attribute " + name + "; not written", errno);
    }
  }
}

}  // namespace

void keepAttributes(int originalFd, const struct stat& status, int copyFd, bool keepTimes) {
  if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
    if (::fchown(copyFd, status.st_uid, status.st_gid) != 0) {
      // Replacing it would hand another user's file to us.
      throw std::runtime_error("cannot keep the file's owner and group (" +
                               std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) +
                               "): " + systemErrorText(errno) + "; not written");
    }
  }
  // After the owner: a change of owner clears the set-user-ID bits.
  if (::fchmod(copyFd, status.st_mode & 07777) != 0) {
    fail("cannot keep the file's permissions", errno);
  }
  // ACLs are extended attributes; setting the access ACL also sets the
  // group bits of the mode to its mask, as on the original.
  copyExtendedAttributes(originalFd, copyFd);
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  if (keepTimes && ::futimens(copyFd, times) != 0) {
    fail("cannot keep the file's times", errno);
  }
}

}  // namespace cli
