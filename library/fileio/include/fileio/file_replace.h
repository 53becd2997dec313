#pragma once

#include <sys/stat.h>

#include <span>
#include <string>
#include <vector>

namespace tonalyx {

// Replaces the whole content of the existing regular file at `path` with
// `bytes` without ever leaving it empty or cut, and without changing who
// owns it, its permission bits, its extended attributes or its other hard
// links. A symbolic link at `path` keeps pointing where it did; the file it
// points to is replaced.
//
// The new content normally goes to a fresh file in the same folder, is
// written, synced and given the original's owner, group, permission bits and
// extended attributes, and only then renamed over the original. When that
// would not keep them (a file with several links, owned by someone else, or
// with attributes the caller may not set), the file is rewritten in place
// instead, from a backup copy in the same folder that is verified before the
// first byte changes and used to restore the original if the rewrite fails,
// or, should the process die part-way, by the next call in the folder.
//
// Every write, truncation, sync and close on the way is checked. What
// crashed calls left in the folder is settled first, as
// settleInterruptedReplacements does. False, with the original untouched
// and no new file left behind, when the original cannot be opened for
// writing or any step fails.
//
// With `asRead` (the file's status when the caller read it), false too, and
// the file left as it is, when the file is no longer the one read: another
// program's change made meanwhile is never overwritten with content made
// from the old one.
bool replaceFileContent(const char* path, std::span<const unsigned char> bytes,
                        const struct stat* asRead = nullptr);

// Settles what replacements that died left in the folder of the file at
// `path`: a file left half rewritten in place gets its original content
// back from its backup, and temporaries nobody needs any more are removed.
// Reports nothing; what cannot be settled now stays for a later call.
void settleInterruptedReplacements(const char* path);

// What settling a folder did.
struct SettledFolder {
  // The names of the files whose old bytes a region journal put back.
  std::vector<std::string> restored;
  // The paths of the new-content files that dead writers left, removed.
  std::vector<std::string> removed;
};

// The same for a folder (a resolved path), region journals included (see
// region_journal.h).
SettledFolder settleFolder(const std::string& folder);

}  // namespace tonalyx
