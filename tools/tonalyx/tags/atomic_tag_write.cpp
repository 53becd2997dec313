#include "tags/atomic_tag_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <stdexcept>

#include "failure_reason.h"
#include "fileio/file_paths.h"
#include "fileio/in_place_rewrite.h"
#include "fileio/kept_attributes.h"
#include "fileio/region_journal.h"
#include "fileio/replace_temporary.h"
#include "fileio/unique_fd.h"
#include "interrupt.h"
#include "tags/audio_region.h"
#include "tags/tag_staging.h"

namespace cli {
namespace {

// The copy is written in pieces of this size, so that a stop is noticed.
constexpr std::size_t kCopyPiece = 8U << 20;

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + systemErrorText(error));
}

void checkStop(const TagWriteOptions& options) {
  if (options.stop != nullptr && options.stop->load()) {
    throw std::runtime_error("interrupted");
  }
}

std::string resolveTarget(const std::string& path) {
  std::string target = tonalyx::resolveTarget(path.c_str());
  if (target.empty()) {
    fail("cannot resolve the path", errno);
  }
  return target;
}

FileIdentity statusOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    fail("cannot read the file's status", errno);
  }
  return identityOf(status);
}

// The staged file holds the new fields, not the removed ones, no APEv2 gain
// fields, and the original's audio bytes.
void checkStaged(int originalFd, int stagedFd, const std::string& name, TagFormat format,
                 const std::vector<TagField>& fields, const std::vector<std::string>& removed) {
  std::vector<std::string> names = removed;
  for (const auto& field : fields) {
    names.push_back(field.name);
  }
  const auto written = readTagFields(stagedFd, name, format, names);
  for (const auto& field : fields) {
    const auto found = written.find(field.name);
    if (found == written.end() || found->second != field.value) {
      throw std::runtime_error("the rewritten file does not read back " + field.name);
    }
  }
  for (const auto& gone : removed) {
    if (written.count(gone) != 0) {
      throw std::runtime_error("the rewritten file still holds " + gone);
    }
  }
  if (!apeGainFields(stagedFd, name, format).empty()) {
    throw std::runtime_error("the rewritten file still holds APEv2 gain fields");
  }
  // The bytes themselves, not only the duration, rate and channels that a
  // cut-short file can still announce.
  if (!sameAudio(originalFd, stagedFd, format)) {
    throw std::runtime_error("the rewritten file's audio differs from the original's");
  }
}

void keepTimesInPlace(int fd, const struct stat& status, const TagWriteOptions& options) {
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  if (options.preserveTimes && ::futimens(fd, times) != 0) {
    fail("cannot keep the file's times", errno);
  }
}

// The new tags fit where the old ones were: only the bytes that differ are
// overwritten, under a journal.
void writeInPlace(const std::string& target, int originalFd, const struct stat& status,
                  TagStaging& staged, const TagWriteOptions& options) {
  const ChangedRange range =
      changedRange(originalFd, staged.fd(), static_cast<std::uint64_t>(status.st_size));
  if (range.length > 0) {
    const auto bytes = staged.bytes().subspan(range.offset, range.length);
    if (const int error = tonalyx::overwriteRegion(target, originalFd, range.offset, bytes);
        error != 0) {
      fail("cannot write the tags", error);
    }
  }
  keepTimesInPlace(originalFd, status, options);
}

// A file with several names whose tags do not fit: rewritten whole in
// place, from a synced backup and under a journal, so that every name sees
// the new tags.
void rewriteLinkedInPlace(const std::string& target, int originalFd, const struct stat& status,
                          TagStaging& staged, const TagWriteOptions& options) {
  tonalyx::UniqueFd writer{::fcntl(originalFd, F_DUPFD_CLOEXEC, 0)};
  if (!writer) {
    fail("cannot write the tags", errno);
  }
  errno = 0;
  if (!tonalyx::rewriteInPlace(target, std::move(writer), staged.bytes())) {
    fail("cannot rewrite the file in place", errno != 0 ? errno : EIO);
  }
  keepTimesInPlace(originalFd, status, options);
}

std::string lossMessage(const tonalyx::KeptAttributes& kept, const struct stat& status) {
  const std::string reason = systemErrorText(kept.error);
  switch (kept.lost) {
    case tonalyx::AttributeLoss::owner:
      // Replacing it would hand another user's file to us.
      return "cannot keep the file's owner and group (" + std::to_string(status.st_uid) + ":" +
             std::to_string(status.st_gid) + "): " + reason + "; not written";
    case tonalyx::AttributeLoss::mode:
      return "cannot keep the file's permissions: " + reason;
    case tonalyx::AttributeLoss::extendedAttributes:
      return "cannot keep the file's extended attribute " + kept.attribute +
             "; not written: " + reason;
    case tonalyx::AttributeLoss::times:
      return "cannot keep the file's times: " + reason;
    case tonalyx::AttributeLoss::none:
      break;
  }
  return reason;
}

void copyStaged(int stagedFd, int copyFd, std::uint64_t size, const TagWriteOptions& options) {
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < size) {
    checkStop(options);
    const auto piece = std::min<std::size_t>(
        kCopyPiece, static_cast<std::size_t>(size - static_cast<std::uint64_t>(offset)));
    const ssize_t copied = ::sendfile(copyFd, stagedFd, &offset, piece);
    if (copied < 0 && errno == EINTR) {
      continue;
    }
    if (copied <= 0) {
      fail("cannot write the copy", copied == 0 ? EIO : errno);
    }
  }
}

// While it exists, a second Ctrl-C removes the copy before the process ends.
class PendingCopy {
 public:
  explicit PendingCopy(const std::string& path) { setPendingTemporary(path.c_str()); }
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  ~PendingCopy() { setPendingTemporary(nullptr); }
};

// The tags do not fit: a copy with the new content (fileio's temporary for
// new content, locked from its creation to its rename or removal), given
// everything the original has by the one policy, replaces it by a rename.
void replaceByCopy(const std::string& target, int originalFd, const struct stat& status,
                   TagStaging& staged, const TagWriteOptions& options) {
  const FileIdentity before = identityOf(status);
  tonalyx::ReplaceTemporary copy =
      tonalyx::ReplaceTemporary::create(target, tonalyx::TemporaryKind::newContent);
  if (!copy) {
    fail("cannot create a file beside the original", errno != 0 ? errno : EIO);
  }
  const PendingCopy pending(copy.path());
  copyStaged(staged.fd(), copy.fd(), staged.size(), options);
  const auto kept = tonalyx::keepAttributes(
      originalFd, status, copy.fd(),
      options.preserveTimes ? tonalyx::KeptTimes::accessAndModification : tonalyx::KeptTimes::none);
  if (!kept) {
    throw std::runtime_error(lossMessage(kept, status));
  }
  if (::fsync(copy.fd()) != 0) {
    fail("cannot write the copy to disk", errno);
  }
  if (!copy.close()) {
    fail("cannot write the copy", errno);
  }
  checkStop(options);

  // The last moment to notice a file changed or replaced since it was opened.
  const auto named = identityOf(target);
  if (statusOf(originalFd) != before || !named || *named != before) {
    throw std::runtime_error("the file changed while it was being tagged");
  }
  if (::rename(copy.path().c_str(), target.c_str()) != 0) {
    fail("cannot replace the file", errno);
  }
  copy.keep();
  // The file is replaced: this only makes the rename durable sooner.
  tonalyx::syncFolder(tonalyx::folderOf(target));
}

bool isLater(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Under relatime (the usual mount option), the first read of a file, or
// listing of a folder, after it changed makes the kernel write its inode
// with a new access time. Done here, by the run that changed them, that
// write is not left to the next reader, such as a later run that finds
// nothing to change. The read must come once the clock has passed the
// change time, or the next one would update the access time again. Best
// effort: nothing depends on it.
void settleAccessTime(const std::string& path, bool folder) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (folder ? O_DIRECTORY : 0);
  const tonalyx::UniqueFd fd{::open(path.c_str(), flags)};
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) {
    return;
  }
  // File times come from the coarse clock, which moves every few
  // milliseconds.
  constexpr struct timespec kPause = {0, 1'000'000};
  for (int wait = 0; wait < 100; ++wait) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (isLater(now, status.st_ctim) && isLater(now, status.st_mtim)) {
      break;
    }
    ::nanosleep(&kPause, nullptr);
  }
  std::array<unsigned char, 4096> bytes{};
  [[maybe_unused]] const ssize_t read = folder ? ::getdents64(fd.get(), bytes.data(), bytes.size())
                                               : ::pread(fd.get(), bytes.data(), 1, 0);
}

}  // namespace

FileIdentity identityOf(const struct stat& status) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::uint64_t>(status.st_size);
  identity.mtimeNs =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return identity;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return identityOf(status);
}

void writeTagsAtomically(const std::string& path, TagFormat format,
                         const std::vector<TagField>& fields, const TagWriteOptions& options) {
  const std::string target = resolveTarget(path);
  // Opening for writing proves the file may be changed; nothing is changed.
  const tonalyx::UniqueFd original{
      ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!original) {
    fail("cannot open the file for writing", errno);
  }
  struct stat status {};
  if (::fstat(original.get(), &status) != 0) {
    fail("cannot open the file for writing", errno);
  }
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error("not a regular file");
  }
  const FileIdentity before = identityOf(status);
  if (options.measured && before != *options.measured) {
    throw std::runtime_error("the file changed after it was measured");
  }
  checkStop(options);

  TagStaging staged(original.get(), status.st_size, options.stop);
  if (statusOf(original.get()) != before) {
    throw std::runtime_error("the file changed while it was being tagged");
  }
  if (format == TagFormat::Mp3 || format == TagFormat::Flac) {
    clearMissingId3v2Footer(staged.fd());
  }
  writeTagFields(staged.fd(), path, format, fields, options.id3Version, options.stop,
                 options.remove);
  checkStop(options);
  checkStaged(original.get(), staged.fd(), path, format, fields, options.remove);
  checkStop(options);

  const auto named = identityOf(target);
  if (statusOf(original.get()) != before || !named || *named != before) {
    throw std::runtime_error("the file changed while it was being tagged");
  }
  if (staged.size() == static_cast<std::uint64_t>(status.st_size)) {
    writeInPlace(target, original.get(), status, staged, options);
  } else if (status.st_nlink > 1) {
    rewriteLinkedInPlace(target, original.get(), status, staged, options);
  } else {
    replaceByCopy(target, original.get(), status, staged, options);
  }
  // Kept times are the user's, the access time included.
  if (!options.preserveTimes) {
    settleAccessTime(target, false);
  }
  settleAccessTime(tonalyx::folderOf(target), true);
}

}  // namespace cli
