#include "encode/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sample_buffer.h"
#include "core/unique_fd.h"
#include "encode/file_content.h"
#include "encode/in_place_rewrite.h"
#include "encode/replace_temporary.h"
#include "encode/rewrite_recovery.h"

namespace tonalyx {

namespace {

enum class RenameOutcome { replaced, failed, wouldLoseAttributes };

// The file a path finally names, symbolic links resolved, or empty.
std::string resolveTarget(const char* path) {
  const std::unique_ptr<char, FreeDeleter> resolved{::realpath(path, nullptr)};
  return resolved ? std::string{resolved.get()} : std::string{};
}

std::string folderOf(const std::string& target) {
  const auto slash = target.find_last_of('/');
  return slash == 0 ? std::string{"/"} : target.substr(0, slash);
}

// Durability of the rename itself. Its result changes nothing: the target
// is already replaced, and a crash would leave it whole, old or new.
void syncFolder(const std::string& folder) noexcept {
  const UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd) {
    ::fsync(fd.get());
  }
}

// The names of a file's extended attributes that the caller can see; empty
// where the file system has none.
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

// Gives `to` exactly the extended attributes of `from` (ACLs among them):
// false when any cannot be read or set.
bool copyAttributes(int from, int to) {
  const auto wanted = attributeNames(from);
  const auto present = attributeNames(to);
  if (!wanted || !present) {
    return false;
  }
  for (const std::string& name : *present) {
    if (std::find(wanted->begin(), wanted->end(), name) == wanted->end() &&
        ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : *wanted) {
    const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) {
      return false;
    }
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got < 0 ||
        ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return false;
    }
  }
  return true;
}

// The new content in a fresh file, renamed over the target once it carries
// everything the original did.
RenameOutcome replaceByRename(const std::string& target, int original, const struct stat& status,
                              std::span<const unsigned char> bytes) {
  ReplaceTemporary pending = ReplaceTemporary::create(target, TemporaryKind::newContent);
  if (!pending || !writeAllAt(pending.fd(), bytes, 0)) {
    return RenameOutcome::failed;
  }
  // Keeping the owner and group needs privileges (or membership of the
  // group) that the caller may not have.
  if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
      ::fchown(pending.fd(), status.st_uid, status.st_gid) != 0) {
    return RenameOutcome::wouldLoseAttributes;
  }
  if (::fchmod(pending.fd(), status.st_mode & 0777) != 0) {
    return RenameOutcome::failed;
  }
  if (!copyAttributes(original, pending.fd())) {
    return RenameOutcome::wouldLoseAttributes;
  }
  if (::fsync(pending.fd()) != 0 || !pending.close() ||
      ::rename(pending.path().c_str(), target.c_str()) != 0) {
    return RenameOutcome::failed;
  }
  pending.keep();
  syncFolder(folderOf(target));
  return RenameOutcome::replaced;
}

// Settles rewrites in place that died in the folder, then removes stale
// temporaries (which leaves the backups that recovery still needs).
void settleFolder(const std::string& folder) {
  const UniqueFd folderFd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folderFd) {
    recoverInterruptedRewrites(folderFd.get());
  }
  removeStaleTemporaries(folder);
}

}  // namespace

void settleInterruptedReplacements(const char* path) {
  const std::string target = resolveTarget(path);
  if (!target.empty()) {
    settleFolder(folderOf(target));
  }
}

bool replaceFileContent(const char* path, std::span<const unsigned char> bytes) {
  const std::string target = resolveTarget(path);
  if (target.empty()) {
    return false;
  }

  // Opening without O_TRUNC proves the file may be written and changes
  // nothing. O_NONBLOCK keeps a FIFO from hanging the open. Reading is only
  // needed for a rewrite in place.
  constexpr int kFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  UniqueFd original{::open(target.c_str(), O_RDWR | kFlags)};
  const bool readable = original.valid();
  if (!readable) {
    original = UniqueFd{::open(target.c_str(), O_WRONLY | kFlags)};
  }
  struct stat status {};
  if (!original || ::fstat(original.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }

  settleFolder(folderOf(target));

  // A rename would leave the file's other names with the old content.
  if (status.st_nlink == 1) {
    switch (replaceByRename(target, original.get(), status, bytes)) {
      case RenameOutcome::replaced:
        return true;
      case RenameOutcome::failed:
        return false;
      case RenameOutcome::wouldLoseAttributes:
        break;
    }
  }
  return readable && rewriteInPlace(target, std::move(original), bytes);
}

}  // namespace tonalyx
