#pragma once

#include <sys/stat.h>

namespace cli {

// What a file keeps when a tag write replaces it by a copy: its owner and
// group, permission bits and extended attributes (ACLs among them, which
// are kept as extended attributes), and with `keepTimes` its access and
// modification times. Applied to the copy, open as `copyFd`, from the
// original's `status` and open descriptor. Throws std::runtime_error with a
// clear reason when any of them cannot be kept (the owner of a file owned
// by another user, without the privilege to give it away), so that the
// original is left untouched rather than replaced by a file that differs.
void keepAttributes(int originalFd, const struct stat& status, int copyFd, bool keepTimes);

}  // namespace cli
