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
// before it is renamed into place, or, while the target is rewritten in
// place, a backup of the old content and the journal that says what the
// backup protects. Each is held under an exclusive flock for as long as it
// is in use, which tells a live one from one left behind by a crash. A
// journal carries the unique part of its backup's name. A region journal
// holds the old bytes of the part of a file that is overwritten in place.
enum class TemporaryKind { newContent, backup, journal, regionJournal };

// A locked temporary file, unlinked on destruction unless kept.
class ReplaceTemporary {
 public:
  // Creates one beside `target` (a resolved path); invalid when that fails.
  static ReplaceTemporary create(const std::string& target, TemporaryKind kind);
  // Creates the file of another kind that goes with `of` (a journal for a
  // backup); invalid when that fails or the name is taken.
  static ReplaceTemporary createCompanion(const ReplaceTemporary& of, TemporaryKind kind);

  ReplaceTemporary(ReplaceTemporary&& other) noexcept
      : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})), kept_(other.kept_) {}
  ReplaceTemporary& operator=(ReplaceTemporary&&) = delete;
  ReplaceTemporary(const ReplaceTemporary&) = delete;
  ReplaceTemporary& operator=(const ReplaceTemporary&) = delete;
  ~ReplaceTemporary();

  explicit operator bool() const noexcept { return fd_.valid(); }
  int fd() const noexcept { return fd_.get(); }
  const std::string& path() const noexcept { return path_; }
  // Closes the descriptor (and so the lock); false when the close fails.
  bool close() noexcept;
  // The file now lives on under another name, or must survive.
  void keep() noexcept { kept_ = true; }
  // Removes the file now, still holding its lock: false when that fails.
  bool remove() noexcept;

 private:
  ReplaceTemporary(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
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

// How long a temporary must have been left untouched, and unlocked, before
// it counts as left behind. A backup may be the only intact copy after a
// crash part-way through an in-place rewrite, so it is kept much longer.
inline constexpr std::chrono::seconds kStaleNewContentAge{60};
inline constexpr std::chrono::hours kStaleBackupAge{24};

// Removes the temporaries of our own naming in `folder` that belong to the
// calling user and are stale as above. Journals, and the backups they name,
// are left to the recovery of interrupted rewrites. Nothing else is touched.
void removeStaleTemporaries(const std::string& folder);

}  // namespace tonalyx
