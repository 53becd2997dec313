#pragma once

namespace tonalyx {

// Writes the original back from `backup` over `target` (both open, the
// target for writing), syncs it and compares: false unless the target holds
// the original again, byte for byte.
bool restoreFromBackup(int target, int backup) noexcept;

// Settles the rewrites in place that died in the folder open as `folderFd`,
// as their journals tell: a target left torn gets its original back from the
// backup; one that holds its new content or is still the original keeps it.
// Only then do journal and backup go. Journals and backups of other users,
// those still locked by a live rewrite (or a concurrent recovery), targets
// that are gone or replaced by another file, and backups that no longer
// hold the original all stay as they are, for the user or a later call.
void recoverInterruptedRewrites(int folderFd);

}  // namespace tonalyx
