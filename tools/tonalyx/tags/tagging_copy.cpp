#include "tags/tagging_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "failure_reason.h"
#include "interrupt.h"

namespace cli {
namespace {

constexpr std::string_view kMark = ".tagging-";
constexpr std::size_t kUniqueLength = 6;
// Keeps the hidden name within the file-name limit.
constexpr std::size_t kMaxTargetNameLength = 200;
// Attempts at a copy that no cleaner removes between its creation and its
// lock.
constexpr int kCreateAttempts = 5;

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + systemErrorText(error));
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

}  // namespace

bool isTaggingCopyName(const std::string& name) {
  if (name.size() < 2 + kMark.size() + kUniqueLength || name.front() != '.') {
    return false;
  }
  const std::size_t markAt = name.size() - kUniqueLength - kMark.size();
  if (std::string_view(name).substr(markAt, kMark.size()) != kMark) {
    return false;
  }
  for (std::size_t i = name.size() - kUniqueLength; i < name.size(); ++i) {
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) {
      return false;
    }
  }
  return true;
}

TaggingCopy::TaggingCopy(const std::string& target) {
  const auto slash = target.find_last_of('/');
  const std::string folder = target.substr(0, slash + 1);
  const std::string name = target.substr(slash + 1, kMaxTargetNameLength);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = folder + "." + name + std::string(kMark) + "XXXXXX";
    tonalyx::UniqueFd fd{::mkostemp(path.data(), O_CLOEXEC)};
    if (!fd) {
      fail("cannot create a file beside the original", errno);
    }
    // A cleaner may have taken the unlocked new file for a leftover and
    // removed it before this lock: then the name no longer leads here.
    struct stat mine {};
    struct stat named {};
    if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &mine) != 0) {
      const int error = errno;
      ::unlink(path.c_str());
      fail("cannot lock the file beside the original", error);
    }
    if (::lstat(path.c_str(), &named) != 0 || !sameFile(mine, named)) {
      continue;
    }
    writing_ = std::move(fd);
    path_ = std::move(path);
    setPendingTemporary(path_.c_str());
    return;
  }
  throw std::runtime_error("cannot create a file beside the original");
}

TaggingCopy::~TaggingCopy() {
  setPendingTemporary(nullptr);
  if (!kept_ && !path_.empty()) {
    // Removed while still locked, so that no cleaner meets it half gone.
    ::unlink(path_.c_str());
  }
}

void TaggingCopy::closeForWriting() {
  locked_.reset(::dup(writing_.get()));
  if (!locked_) {
    fail("cannot finish the copy", errno);
  }
  if (::close(writing_.release()) != 0) {
    fail("cannot write the copy", errno);
  }
}

void TaggingCopy::keep() {
  kept_ = true;
  setPendingTemporary(nullptr);
}

std::vector<std::string> removeLeftoverCopies(const std::string& folder) noexcept {
  std::vector<std::string> removed;
  try {
    const tonalyx::UniqueFd folderFd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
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
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing.get())) {
      if (isTaggingCopyName(entry->d_name)) {
        candidates.emplace_back(entry->d_name);
      }
    }
    for (const std::string& name : candidates) {
      struct stat named {};
      if (::fstatat(folderFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() || named.st_nlink != 1) {
        continue;
      }
      const tonalyx::UniqueFd candidate{
          ::openat(folderFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
      struct stat locked {};
      // A run still writing holds the lock; only an abandoned copy is free.
      if (!candidate || ::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0 ||
          ::fstat(candidate.get(), &locked) != 0) {
        continue;
      }
      // Under the lock the name cannot move (a writer renames its copy only
      // while holding it): it must still be the file locked.
      if (::fstatat(folderFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          sameFile(named, locked) && ::unlinkat(folderFd.get(), name.c_str(), 0) == 0) {
        removed.push_back(folder + (folder.ends_with('/') ? "" : "/") + name);
      }
    }
  } catch (const std::exception&) {
    // Cleaning is a courtesy; out of memory, it is left for the next run.
  }
  return removed;
}

}  // namespace cli
