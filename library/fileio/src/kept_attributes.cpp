#include "fileio/kept_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace tonalyx {
namespace {

// The names of a file's extended attributes that the caller can see; none
// where the file system has none; nothing (errno set) on an error.
std::optional<std::vector<std::string>> attributeNames(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      return errno == ENOTSUP ? std::optional{std::vector<std::string>{}} : std::nullopt;
    }
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) {
      continue;  // attributes were added meanwhile
    }
    if (got < 0) {
      return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      names.emplace_back(list.data() + at);
      at += names.back().size() + 1;
    }
    return names;
  }
}

std::optional<std::vector<char>> attributeValue(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) {
      return std::nullopt;
    }
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) {
      return std::nullopt;
    }
  }
}

KeptAttributes lost(AttributeLoss what, std::string attribute = {}) {
  return KeptAttributes{what, errno, std::move(attribute)};
}

// Gives `to` exactly the extended attributes of `from`.
KeptAttributes copyExtendedAttributes(int from, int to) {
  const auto wanted = attributeNames(from);
  if (!wanted) {
    return lost(AttributeLoss::extendedAttributes);
  }
  const auto present = attributeNames(to);
  if (!present) {
    return lost(AttributeLoss::extendedAttributes);
  }
  for (const std::string& name : *present) {
    if (std::find(wanted->begin(), wanted->end(), name) == wanted->end() &&
        ::fremovexattr(to, name.c_str()) != 0) {
      return lost(AttributeLoss::extendedAttributes, name);
    }
  }
  for (const std::string& name : *wanted) {
    const auto value = attributeValue(from, name);
    if (!value || ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) {
      return lost(AttributeLoss::extendedAttributes, name);
    }
  }
  return {};
}

}  // namespace

KeptAttributes keepAttributes(int originalFd, const struct stat& status, int copyFd,
                              KeptTimes times) {
  // Giving the copy away needs privileges (or, for the group, membership)
  // that the caller may not have.
  if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
      ::fchown(copyFd, status.st_uid, status.st_gid) != 0) {
    return lost(AttributeLoss::owner);
  }
  // After the owner: a change of owner clears the set-ID bits.
  if (::fchmod(copyFd, status.st_mode & 07777) != 0) {
    return lost(AttributeLoss::mode);
  }
  // Setting the access ACL also sets the group bits of the mode to its
  // mask, as on the original.
  if (KeptAttributes attributes = copyExtendedAttributes(originalFd, copyFd); !attributes) {
    return attributes;
  }
  const struct timespec kept[2] = {status.st_atim, status.st_mtim};
  if (times == KeptTimes::accessAndModification && ::futimens(copyFd, kept) != 0) {
    return lost(AttributeLoss::times);
  }
  return {};
}

}  // namespace tonalyx
