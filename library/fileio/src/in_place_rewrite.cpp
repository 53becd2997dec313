#include "fileio/in_place_rewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "file_lock.h"
#include "fileio/file_content.h"
#include "fileio/file_identity.h"
#include "fileio/file_paths.h"
#include "fileio/replace_temporary.h"
#include "fileio/rewrite_checkpoint.h"
#include "fileio/rewrite_journal.h"
#include "fileio/rewrite_recovery.h"

namespace tonalyx {
namespace {

// Makes the journal durable, its name in the folder included, before the
// first byte of the target changes.
bool writeJournal(const ReplaceTemporary& journalFile, const RewriteJournal& journal,
                  const std::string& folder) {
  return journalFile && writeAllAt(journalFile.fd(), serializeJournal(journal), 0) &&
         ::fsync(journalFile.fd()) == 0 && syncFolder(folder);
}

// Writes through a duplicate of the descriptor: closing it reports a late
// write error on file systems that flush on close, while the file stays
// open, and locked, for a restore.
bool overwrite(int fd, std::span<const unsigned char> bytes) noexcept {
  UniqueFd writer{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
  if (!writer || !writeAllAt(writer.get(), bytes, 0)) {
    return false;
  }
  reachCheckpoint(RewriteCheckpoint::targetWritten);
  if (::ftruncate(writer.get(), static_cast<off_t>(bytes.size())) != 0) {
    return false;
  }
  reachCheckpoint(RewriteCheckpoint::targetTruncated);
  if (::fsync(writer.get()) != 0) {
    return false;
  }
  reachCheckpoint(RewriteCheckpoint::targetSynced);
  return ::close(writer.release()) == 0;
}

}  // namespace

bool rewriteInPlace(const std::string& target, UniqueFd fd, std::span<const unsigned char> bytes) {
  struct stat status {};
  if (!lockExclusively(fd.get()) || ::fstat(fd.get(), &status) != 0) {
    return false;
  }
  ReplaceTemporary backup = ReplaceTemporary::create(target, TemporaryKind::backup);
  if (!backup || !copyContent(fd.get(), backup.fd()) || !sameContent(fd.get(), backup.fd())) {
    return false;
  }
  const std::optional<std::uint64_t> originalDigest = contentDigest(backup.fd());
  if (!originalDigest) {
    return false;
  }
  reachCheckpoint(RewriteCheckpoint::backupSynced);

  const std::optional<FileIdentity> identity = identityOf(fd.get());
  if (!identity) {
    return false;
  }
  const RewriteJournal journal{*identity,          static_cast<std::uint64_t>(status.st_size),
                               *originalDigest,    bytes.size(),
                               bytesDigest(bytes), nameOf(target)};
  // Destroyed before the backup, so a failure removes the journal first.
  ReplaceTemporary journalFile = ReplaceTemporary::createCompanion(backup, TemporaryKind::journal);
  if (!writeJournal(journalFile, journal, folderOf(target))) {
    return false;
  }
  reachCheckpoint(RewriteCheckpoint::journalSynced);

  if (overwrite(fd.get(), bytes)) {
    // Should the journal stay, the next call finds the file complete and
    // removes both; it needs the backup to judge, so that stays too.
    if (!journalFile.remove()) {
      backup.keep();
      return true;
    }
    reachCheckpoint(RewriteCheckpoint::journalRemoved);
    return true;
  }
  if (restoreFromBackup(fd.get(), backup.fd()) && journalFile.remove()) {
    return false;
  }
  // The next call in the folder restores the original, or tidies up.
  journalFile.keep();
  backup.keep();
  return false;
}

}  // namespace tonalyx
