#include "fileio/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fileio/file_content.h"
#include "fileio/file_identity.h"
#include "fileio/file_paths.h"
#include "fileio/in_place_rewrite.h"
#include "fileio/kept_attributes.h"
#include "fileio/region_journal.h"
#include "fileio/replace_temporary.h"
#include "fileio/rewrite_recovery.h"
#include "fileio/unique_fd.h"

namespace tonalyx {

namespace {

// Owner, group, extended attributes: what the one policy (kept_attributes.h)
// may fail to keep on a copy, where a rewrite in place still keeps them.
enum class RenameOutcome { replaced, failed, wouldLoseAttributes };

// The new content in a fresh file, renamed over the target once it carries
// everything the original did.
RenameOutcome replaceByRename(const std::string& target, int original, const struct stat& status,
                              std::span<const unsigned char> bytes) {
  ReplaceTemporary pending = ReplaceTemporary::create(target, TemporaryKind::newContent);
  if (!pending || !writeAllAt(pending.fd(), bytes, 0)) {
    return RenameOutcome::failed;
  }
  const KeptAttributes kept = keepAttributes(original, status, pending.fd(), KeptTimes::none);
  if (kept.lost == AttributeLoss::mode) {
    return RenameOutcome::failed;
  }
  if (!kept) {
    return RenameOutcome::wouldLoseAttributes;
  }
  if (::fsync(pending.fd()) != 0 || !pending.close()) {
    return RenameOutcome::failed;
  }
  // The last moment to notice that another program changed or replaced the
  // file since it was opened.
  struct stat now {};
  struct stat named {};
  if (::fstat(original, &now) != 0 || !sameVersion(now, status) ||
      ::stat(target.c_str(), &named) != 0 || !sameInode(named, status) ||
      ::rename(pending.path().c_str(), target.c_str()) != 0) {
    return RenameOutcome::failed;
  }
  pending.keep();
  syncFolder(folderOf(target));
  return RenameOutcome::replaced;
}

}  // namespace

// Settles rewrites in place that died in the folder, then removes stale
// temporaries (which leaves the backups that recovery still needs).
SettledFolder settleFolder(const std::string& folder) {
  SettledFolder settled;
  const UniqueFd folderFd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folderFd) {
    recoverInterruptedRewrites(folderFd.get());
    settled.restored = recoverInterruptedRegionWrites(folderFd.get());
  }
  settled.removed = removeStaleTemporaries(folder);
  return settled;
}

void settleInterruptedReplacements(const char* path) {
  const std::string target = resolveTarget(path);
  if (!target.empty()) {
    settleFolder(folderOf(target));
  }
}

bool replaceFileContent(const char* path, std::span<const unsigned char> bytes,
                        const struct stat* asRead) {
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
  if (!original || ::fstat(original.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (asRead != nullptr && !sameVersion(*asRead, status))) {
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
