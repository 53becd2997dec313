#include "fileio/rewrite_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileio/file_content.h"
#include "fileio/file_identity.h"
#include "fileio/replace_temporary.h"
#include "fileio/rewrite_checkpoint.h"
#include "fileio/rewrite_journal.h"
#include "fileio/unique_fd.h"

namespace tonalyx {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool isOurRegularFile(const struct stat& status) noexcept {
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

// Opens one of our own regular files in the folder and locks it without
// waiting; invalid when it is not there, not ours, or in use.
UniqueFd openAndLockOurs(int folderFd, const std::string& name, struct stat& status) {
  UniqueFd fd{::openat(folderFd, name.c_str(), O_RDONLY | kOpenFlags)};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !isOurRegularFile(status) ||
      ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return UniqueFd{};
  }
  return fd;
}

// The lock was won on the file the name still gives, not on one that its
// owner removed meanwhile.
bool stillNamed(int folderFd, const std::string& name, const struct stat& status) noexcept {
  struct stat now {};
  return ::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameInode(now, status);
}

bool isYoungerThan(const struct stat& status, std::chrono::seconds age) {
  const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
  return std::chrono::system_clock::now() - modified < age;
}

// The journal goes first: a backup without one is known to be unneeded,
// while a journal without its backup could no longer restore anything.
void removeJournalAndBackup(int folderFd, const std::string& journalName,
                            const std::string& backupName) noexcept {
  if (::unlinkat(folderFd, journalName.c_str(), 0) != 0) {
    return;
  }
  struct stat status {};
  if (::fstatat(folderFd, backupName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      isOurRegularFile(status)) {
    ::unlinkat(folderFd, backupName.c_str(), 0);
  }
}

struct Content {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
};

std::optional<Content> contentOf(int fd, const struct stat& status) noexcept {
  const std::optional<std::uint64_t> digest = contentDigest(fd);
  if (!digest) {
    return std::nullopt;
  }
  return Content{static_cast<std::uint64_t>(status.st_size), *digest};
}

// Decides about one journal's rewrite, and restores its target if need be:
// true when journal and backup are no longer needed.
bool settleRewrite(int folderFd, const RewriteJournal& journal, const std::string& backupName) {
  UniqueFd target{::openat(folderFd, journal.targetName.c_str(), O_RDWR | kOpenFlags)};
  struct stat targetStatus {};
  if (!target || ::fstat(target.get(), &targetStatus) != 0 || !S_ISREG(targetStatus.st_mode) ||
      ::flock(target.get(), LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  // Another file that took the inode (it has another birth time) is never
  // restored over; the journal stays, as for any target it cannot judge.
  const std::optional<FileIdentity> identity = identityOf(target.get());
  if (!identity || !mayBeSameFile(journal.target, *identity)) {
    return false;
  }
  const std::optional<Content> now = contentOf(target.get(), targetStatus);
  if (!now) {
    return false;
  }
  if (now->size == journal.newSize && now->digest == journal.newDigest) {
    return true;  // the rewrite was complete
  }
  struct stat backupStatus {};
  const UniqueFd backup = openAndLockOurs(folderFd, backupName, backupStatus);
  const std::optional<Content> original =
      backup ? contentOf(backup.get(), backupStatus) : std::nullopt;
  if (!original || original->size != journal.originalSize ||
      original->digest != journal.originalDigest) {
    return false;  // nothing trustworthy to restore from
  }
  if (now->size == original->size && now->digest == original->digest) {
    return true;  // never touched, or already restored
  }
  return restoreFromBackup(target.get(), backup.get());
}

void settleJournal(int folderFd, const std::string& journalName) {
  struct stat journalStatus {};
  const UniqueFd journalFd = openAndLockOurs(folderFd, journalName, journalStatus);
  if (!journalFd || !stillNamed(folderFd, journalName, journalStatus)) {
    return;
  }
  const std::optional<JournalReading> reading = readJournal(journalFd.get());
  if (!reading || reading->status == JournalStatus::unknownFormat) {
    return;
  }
  const std::string backupName =
      companionName(journalName, TemporaryKind::journal, TemporaryKind::backup);
  if (reading->status == JournalStatus::incomplete) {
    // Its writer died before it could start overwriting, so the backup is a
    // spare copy; unless the journal is so young that its writer may still
    // be about to lock it.
    if (!isYoungerThan(journalStatus, kStaleJournalAge)) {
      removeJournalAndBackup(folderFd, journalName, backupName);
    }
    return;
  }
  if (settleRewrite(folderFd, reading->journal, backupName)) {
    removeJournalAndBackup(folderFd, journalName, backupName);
  }
}

}  // namespace

bool restoreFromBackup(int target, int backup) noexcept {
  const std::optional<off_t> size = copyBytes(backup, target);
  if (!size) {
    return false;
  }
  reachCheckpoint(RewriteCheckpoint::restoreWritten);
  if (::ftruncate(target, *size) != 0 || ::fsync(target) != 0) {
    return false;
  }
  reachCheckpoint(RewriteCheckpoint::restoreSynced);
  return sameContent(target, backup);
}

void recoverInterruptedRewrites(int folderFd) {
  for (const std::string& name : temporaryNames(folderFd, TemporaryKind::journal)) {
    settleJournal(folderFd, name);
  }
}

}  // namespace tonalyx
