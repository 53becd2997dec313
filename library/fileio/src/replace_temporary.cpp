/*
 * Creates, names, lists and clears the hidden files that lie beside a target while it is replaced
 * or overwritten. A file's kind is coded only in its name, by a mark in front of a six-character
 * suffix; companion files share the suffix, so one name can be worked out from the other. A
 * ReplaceTemporary holds its file under an exclusive flock and unlinks it on destruction unless it
 * was kept or removed, and that lock is how cleaners and recovery tell a live owner from a dead
 * one. removeStaleTemporaries leaves both kinds of journal alone, since recovery needs them.
 */
#include "fileio/replace_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

namespace tonalyx {
namespace {

// ".<target name>.tonalyx-new.XXXXXX", ".<target name>.tonalyx-old.XXXXXX"
// and ".<target name>.tonalyx-journal.XXXXXX".
constexpr std::string_view kNewContentMark = ".tonalyx-new.";
constexpr std::string_view kBackupMark = ".tonalyx-old.";
constexpr std::string_view kJournalMark = ".tonalyx-journal.";
constexpr std::string_view kRegionJournalMark = ".tonalyx-region.";
// Must equal the run of X that create() appends, which mkostemp replaces.
constexpr std::size_t kUniqueSuffixLength = 6;
// Keeps the hidden name within the file-name limit.
constexpr std::size_t kMaxTargetNameLength = 200;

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

bool isStale(int folderFd, const char* name, std::chrono::seconds age) {
  struct stat status {};
  if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return false;
  }
  const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
  // A modification time in the future gives a negative age, so such a file does not count as
  // stale.
  return std::chrono::system_clock::now() - modified >= age;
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
  // Without a slash, npos + 1 is 0: the folder is empty and the whole target is the name.
  const std::string folder = target.substr(0, slash + 1);
  // With the longest mark this gives at most 1 + 200 + 17 + 6 = 224 bytes. A cut name no longer
  // tells the target's full name.
  const std::string name = target.substr(slash + 1, kMaxTargetNameLength);
  std::string path = folder + "." + name + std::string(markOf(kind)) + "XXXXXX";
  // mkostemp writes the chosen suffix into path itself, so path holds the real name when it is
  // moved on.
  UniqueFd fd{::mkostemp(path.data(), O_CLOEXEC)};
  if (!fd) {
    return ReplaceTemporary{UniqueFd{}, std::string{}};
  }
  ReplaceTemporary temporary{std::move(fd), std::move(path)};
  // The file is young until this lock is taken, so no cleaner takes it.
  if (::flock(temporary.fd(), LOCK_EX) != 0) {
    // The destructor of `temporary` unlinks the file just made.
    return ReplaceTemporary{UniqueFd{}, std::string{}};
  }
  return temporary;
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

// The descriptor is released first so that UniqueFd does not close it a second time. The name is
// unaffected: the destructor still unlinks the file unless it was kept or removed.
bool ReplaceTemporary::close() noexcept { return ::close(fd_.release()) == 0; }

void removeStaleTemporaries(const std::string& folder) {
  const UniqueFd folderFd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!folderFd) {
    return;
  }
  // fdopendir takes over the descriptor it is given.
  const int listingFd = ::dup(folderFd.get());
  std::unique_ptr<DIR, DirCloser> listing{listingFd >= 0 ? ::fdopendir(listingFd) : nullptr};
  if (!listing) {
    if (listingFd >= 0) {
      ::close(listingFd);
    }
    return;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    const char* name = entry->d_name;
    std::chrono::seconds age{};
    if (isTemporaryName(name, TemporaryKind::newContent)) {
      age = kStaleNewContentAge;
    } else if (isTemporaryName(name, TemporaryKind::backup) && !hasJournal(folderFd.get(), name)) {
      age = kStaleBackupAge;
    } else {
      continue;
    }
    // Type, owner and age are checked before the file is opened, and the lock is tried last.
    if (!isStale(folderFd.get(), name, age)) {
      continue;
    }
    // A live replacement holds the lock; only an abandoned file is free.
    const UniqueFd candidate{
        ::openat(folderFd.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (candidate && ::flock(candidate.get(), LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(folderFd.get(), name, 0);
    }
  }
}

}  // namespace tonalyx
