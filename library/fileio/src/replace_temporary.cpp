#include "fileio/replace_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "fileio/file_identity.h"

namespace tonalyx {
namespace {

// ".<target name>.tonalyx-new.XXXXXX", ".<target name>.tonalyx-old.XXXXXX"
// and ".<target name>.tonalyx-journal.XXXXXX".
constexpr std::string_view kNewContentMark = ".tonalyx-new.";
constexpr std::string_view kBackupMark = ".tonalyx-old.";
constexpr std::string_view kJournalMark = ".tonalyx-journal.";
constexpr std::string_view kRegionJournalMark = ".tonalyx-region.";
// What earlier versions of the tag writer named their copies:
// ".<target name>.tagging-XXXXXX".
constexpr std::string_view kEarlierTaggingCopyMark = ".tagging-";
constexpr std::size_t kUniqueSuffixLength = 6;
// Keeps the hidden name within the file-name limit.
constexpr std::size_t kMaxTargetNameLength = 200;
// Attempts at a temporary that no cleaner removes between its creation and
// its lock.
constexpr int kCreateAttempts = 5;

std::string_view markOf(TemporaryKind kind) noexcept {
  switch (kind) {
    case TemporaryKind::newContent:
      return kNewContentMark;
    case TemporaryKind::backup:
      return kBackupMark;
    case TemporaryKind::journal:
      return kJournalMark;
    case TemporaryKind::regionJournal:
      return kRegionJournalMark;
  }
  return kNewContentMark;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// A live rewrite, or the recovery of a dead one, may still need a backup
// whose journal exists.
bool hasJournal(int folderFd, std::string_view backupName) {
  const std::string journal =
      companionName(backupName, TemporaryKind::backup, TemporaryKind::journal);
  struct stat status {};
  // Any error but ENOENT counts as a journal being there, so a failed lookup keeps the backup.
  return ::fstatat(folderFd, journal.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// One of the calling user's regular files with no other name, untouched
// for `age`.
bool isOursAlone(int folderFd, const char* name, std::chrono::seconds age) {
  struct stat status {};
  if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || status.st_nlink != 1) {
    return false;
  }
  const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
  return std::chrono::system_clock::now() - modified >= age;
}

bool isEarlierTaggingCopyName(std::string_view name) {
  if (name.size() < 2 + kEarlierTaggingCopyMark.size() + kUniqueSuffixLength ||
      name.front() != '.') {
    return false;
  }
  const std::size_t markAt = name.size() - kUniqueSuffixLength - kEarlierTaggingCopyMark.size();
  // mkstemp's unique part is letters and digits.
  return name.substr(markAt, kEarlierTaggingCopyMark.size()) == kEarlierTaggingCopyMark &&
         std::all_of(name.end() - kUniqueSuffixLength, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the file if nobody holds its lock, checking under the lock that
// the name still leads to the file locked (a writer renames its temporary
// only while holding it).
bool removeIfUnlocked(int folderFd, const char* name) {
  const UniqueFd candidate{
      ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat locked {};
  struct stat named {};
  return candidate && ::flock(candidate.get(), LOCK_EX | LOCK_NB) == 0 &&
         ::fstat(candidate.get(), &locked) == 0 &&
         ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(named, locked) &&
         ::unlinkat(folderFd, name, 0) == 0;
}

}  // namespace

bool isTemporaryName(std::string_view name, TemporaryKind kind) noexcept {
  const std::string_view mark = markOf(kind);
  // Tested first because markAt is unsigned and would wrap around for a shorter name.
  if (name.size() < 1 + mark.size() + kUniqueSuffixLength || name.front() != '.') {
    return false;
  }
  // In ".a.mp3.tonalyx-old.Ab12Cd", 25 characters long, the 13-character backup mark starts at 25
  // - 6 - 13 = 6.
  const std::size_t markAt = name.size() - kUniqueSuffixLength - mark.size();
  return name.substr(markAt, mark.size()) == mark;
}

// The names are gathered before the call returns, so a caller may unlink files while going through
// them. A folder that cannot be listed gives an empty result, just like one without matches.
std::vector<std::string> temporaryNames(int folderFd, TemporaryKind kind) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given.
  const int listingFd = ::dup(folderFd);
  const std::unique_ptr<DIR, DirCloser> listing{listingFd >= 0 ? ::fdopendir(listingFd) : nullptr};
  if (!listing) {
    if (listingFd >= 0) {
      ::close(listingFd);
    }
    return names;
  }
  // The duplicate shares its position with `folderFd`, which an earlier
  // listing may have left at the end.
  ::rewinddir(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    if (isTemporaryName(entry->d_name, kind)) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

// The name must already pass isTemporaryName for `from`, or the subtraction may wrap. From backup
// to journal, ".a.mp3.tonalyx-old.Ab12Cd" becomes ".a.mp3.tonalyx-journal.Ab12Cd".
std::string companionName(std::string_view name, TemporaryKind from, TemporaryKind to) {
  const std::size_t markAt = name.size() - kUniqueSuffixLength - markOf(from).size();
  std::string companion{name.substr(0, markAt)};
  companion += markOf(to);
  companion += name.substr(name.size() - kUniqueSuffixLength);
  return companion;
}

ReplaceTemporary ReplaceTemporary::create(const std::string& target, TemporaryKind kind) {
  const auto slash = target.find_last_of('/');
  const std::string folder = target.substr(0, slash + 1);
  const std::string name = target.substr(slash + 1, kMaxTargetNameLength);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = folder + "." + name + std::string(markOf(kind)) + "XXXXXX";
    UniqueFd fd{::mkostemp(path.data(), O_CLOEXEC)};
    if (!fd) {
      break;
    }
    ReplaceTemporary temporary{std::move(fd), std::move(path)};
    struct stat mine {};
    struct stat named {};
    if (::flock(temporary.fd(), LOCK_EX) != 0 || ::fstat(temporary.fd(), &mine) != 0) {
      const int error = errno;
      temporary.remove();
      errno = error;
      break;
    }
    if (::lstat(temporary.path().c_str(), &named) == 0 && sameInode(mine, named)) {
      return temporary;
    }
    // Removed by a cleaner: the name may be another's by now.
    temporary.keep();
  }
  return ReplaceTemporary{UniqueFd{}, std::string{}};
}

ReplaceTemporary ReplaceTemporary::createCompanion(const ReplaceTemporary& of, TemporaryKind kind) {
  const auto slash = of.path_.find_last_of('/');
  const std::string_view name = std::string_view{of.path_}.substr(slash + 1);
  const std::optional<TemporaryKind> ofKind =
      isTemporaryName(name, TemporaryKind::backup)       ? TemporaryKind::backup
      : isTemporaryName(name, TemporaryKind::newContent) ? TemporaryKind::newContent
                                                         : std::optional<TemporaryKind>{};
  // Only a backup or new content can have a companion made for it here; a journal gives an invalid
  // object.
  if (!ofKind) {
    return ReplaceTemporary{UniqueFd{}, std::string{}};
  }
  std::string path = of.path_.substr(0, slash + 1) + companionName(name, *ofKind, kind);
  // O_EXCL makes this fail on an existing name, so a companion left by another run is not
  // overwritten.
  UniqueFd fd{::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!fd) {
    return ReplaceTemporary{UniqueFd{}, std::string{}};
  }
  ReplaceTemporary temporary{std::move(fd), std::move(path)};
  // A recovery may have locked the new file first; this gives up instead of waiting for it.
  if (::flock(temporary.fd(), LOCK_EX | LOCK_NB) != 0) {
    return ReplaceTemporary{UniqueFd{}, std::string{}};
  }
  return temporary;
}

bool ReplaceTemporary::remove() noexcept {
  if (path_.empty()) {
    return false;
  }
  const bool removed = ::unlink(path_.c_str()) == 0;
  // Either way it is not ours to remove again: should the unlink have
  // failed, the file stays for a later call to judge.
  kept_ = true;
  return removed;
}

ReplaceTemporary::~ReplaceTemporary() {
  if (!path_.empty() && !kept_) {
    ::unlink(path_.c_str());
  }
}

bool ReplaceTemporary::close() noexcept {
  lock_ = UniqueFd{::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0)};
  if (!lock_) {
    return false;
  }
  return ::close(fd_.release()) == 0;
}

std::vector<std::string> removeStaleTemporaries(const std::string& folder) {
  std::vector<std::string> removed;
  const UniqueFd folderFd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!folderFd) {
    return removed;
  }
  // fdopendir takes over the descriptor it is given.
  const int listingFd = ::dup(folderFd.get());
  std::unique_ptr<DIR, DirCloser> listing{listingFd >= 0 ? ::fdopendir(listingFd) : nullptr};
  if (!listing) {
    if (listingFd >= 0) {
      ::close(listingFd);
    }
    return removed;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    const char* name = entry->d_name;
    // New content is locked by its writer from its creation on.
    const bool newContent =
        isTemporaryName(name, TemporaryKind::newContent) || isEarlierTaggingCopyName(name);
    std::chrono::seconds age{0};
    if (!newContent) {
      if (!isTemporaryName(name, TemporaryKind::backup) || hasJournal(folderFd.get(), name)) {
        continue;
      }
      age = kStaleBackupAge;
    }
    if (isOursAlone(folderFd.get(), name, age) && removeIfUnlocked(folderFd.get(), name) &&
        newContent) {
      removed.push_back(folder + (folder.ends_with('/') ? "" : "/") + name);
    }
  }
  return removed;
}

}  // namespace tonalyx
