#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileio/unique_fd.h"

namespace tonalyx {

// The hidden files a replacement creates beside its target: the new content
// before it is renamed into place (by encode and by tag alike), or, while
// the target is rewritten in place, a backup of the old content and the
// journal that says what the backup protects. Each is held under an
// exclusive flock from its creation for as long as it is in use, which
// tells a live one from one left behind by a crash. A journal carries the
// unique part of its backup's name. A region journal holds the old bytes of
// the part of a file that is overwritten in place.
enum class TemporaryKind { newContent, backup, journal, regionJournal };

// A locked temporary file, unlinked on destruction unless kept.
class ReplaceTemporary {
 public:
  // Creates one beside `target` (a resolved path), mode 0600, locked, and
  // checked after locking to be still named as created (a cleaner may have
  // taken the new, not yet locked file for a dead writer's and removed it);
  // invalid, with errno set, when that fails.
  static ReplaceTemporary create(const std::string& target, TemporaryKind kind);
  // Creates the file of another kind that goes with `of` (a journal for a
  // backup); invalid when that fails or the name is taken.
  static ReplaceTemporary createCompanion(const ReplaceTemporary& of, TemporaryKind kind);

  ReplaceTemporary(ReplaceTemporary&& other) noexcept
      : fd_(std::move(other.fd_)),
        lock_(std::move(other.lock_)),
        path_(std::exchange(other.path_, {})),
        kept_(other.kept_) {}
  ReplaceTemporary& operator=(ReplaceTemporary&&) = delete;
  ReplaceTemporary(const ReplaceTemporary&) = delete;
  ReplaceTemporary& operator=(const ReplaceTemporary&) = delete;
  ~ReplaceTemporary();

  explicit operator bool() const noexcept { return fd_.valid(); }
  int fd() const noexcept { return fd_.get(); }
  const std::string& path() const noexcept { return path_; }
  // Closes the descriptor written through and reports what the close
  // reports (some file systems report failed writes only there); the lock
  // stays held through another descriptor until the temporary is done with.
  // False, with errno set, when the close fails.
  bool close() noexcept;
  // The file now lives on under another name, or must survive.
  void keep() noexcept { kept_ = true; }
  // Removes the file now, still holding its lock: false when that fails.
  bool remove() noexcept;

 private:
  ReplaceTemporary(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  UniqueFd lock_;  // holds the lock once fd_ is closed
  std::string path_;
  bool kept_ = false;
};

// Whether a file name is one of our temporaries of that kind.
bool isTemporaryName(std::string_view name, TemporaryKind kind) noexcept;

// The names of the temporaries of that kind in the folder open as
// `folderFd`, listed before any of them is dealt with.
std::vector<std::string> temporaryNames(int folderFd, TemporaryKind kind);

// The name of the file of kind `to` that goes with the temporary called
// `name` of kind `from`.
std::string companionName(std::string_view name, TemporaryKind from, TemporaryKind to);

// How long an unfinished journal (whose writer may still be about to lock
// it) and a backup without a journal must have been left untouched before
// they count as left behind. A backup may be the only intact copy after a
// crash part-way through an in-place rewrite, so it is kept much longer.
inline constexpr std::chrono::seconds kStaleJournalAge{60};
inline constexpr std::chrono::hours kStaleBackupAge{24};

// Removes what dead writers left in `folder` of our own naming: new content
// nobody holds the lock of (at once: a live writer holds it from the
// creation on), also under the name earlier versions of the tag writer gave
// their copies (".NAME.tagging-XXXXXX"), and backups stale as above.
// Only regular files of the calling user with a single link count: a
// symbolic link, a hard link to something else, a folder or another user's
// file of such a name is left alone, as are journals and the backups they
// name, which the recovery of interrupted rewrites settles. Returns the
// paths of the new-content files removed.
std::vector<std::string> removeStaleTemporaries(const std::string& folder);

}  // namespace tonalyx
