#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fileio/unique_fd.h"

namespace cli {

// The copy a tag write makes beside its target, ".NAME.tagging-XXXXXX"
// (mode 0600), until it is renamed over the target. It is held under an
// exclusive flock from its creation to its rename or removal, so that a
// later run tells a copy left by a killed run (nobody holds its lock) from
// the copy of a run still writing (whose lock it cannot take). Removed on
// destruction unless kept; while it exists, a second Ctrl-C removes it
// before the process ends.
class TaggingCopy {
 public:
  // Creates the copy beside `target` (a resolved path); throws
  // std::runtime_error with the reason when it cannot.
  explicit TaggingCopy(const std::string& target);
  TaggingCopy(const TaggingCopy&) = delete;
  TaggingCopy& operator=(const TaggingCopy&) = delete;
  ~TaggingCopy();

  // The descriptor to write through, until closeForWriting().
  int fd() const { return writing_.get(); }
  const std::string& path() const { return path_; }
  // Closes the writing descriptor and reports its result (some file systems
  // report failed writes only there); the lock stays held through a second
  // descriptor. Throws std::runtime_error with the reason.
  void closeForWriting();
  // The copy has been renamed into place: nothing to remove.
  void keep();

 private:
  tonalyx::UniqueFd writing_;
  tonalyx::UniqueFd locked_;
  std::string path_;
  bool kept_ = false;
};

// Removes the copies of a tag write in `folder` that a killed run left: our
// naming, regular files of the calling user with one link, and no lock held
// on them. A copy whose lock is held belongs to a run still writing and is
// left alone. Returns the paths removed.
std::vector<std::string> removeLeftoverCopies(const std::string& folder) noexcept;

// True for ".NAME.tagging-XXXXXX" names.
bool isTaggingCopyName(const std::string& name);

}  // namespace cli
