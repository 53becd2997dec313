#pragma once

#include <sys/stat.h>

#include <string>

namespace tonalyx {

// Whether a replacement keeps the original's access and modification times
// or, as by default, takes the time of the write, so that backup and library
// tools that go by it see the change.
enum class KeptTimes { none, accessAndModification };

// The one policy for what a file keeps when a copy replaces it: its owner
// and group, its permission bits (set-ID bits included), exactly its
// extended attributes (ACLs among them, as system.posix_acl_* attributes;
// any the copy inherited from the folder are removed) and, when asked, its
// times. What could not be kept, in the order they are applied:
enum class AttributeLoss { none, owner, mode, extendedAttributes, times };

struct KeptAttributes {
  AttributeLoss lost = AttributeLoss::none;
  int error = 0;          // errno of the step that failed
  std::string attribute;  // the extended attribute, for extendedAttributes
  explicit operator bool() const noexcept { return lost == AttributeLoss::none; }
};

// Applies the policy to the copy open as `copyFd`, from the original's
// `status` and open descriptor. Stops at the first step that fails: a
// caller must then not rename the copy over the original (a file owned by
// another user would become the caller's, an ACL would be lost).
KeptAttributes keepAttributes(int originalFd, const struct stat& status, int copyFd,
                              KeptTimes times);

}  // namespace tonalyx
