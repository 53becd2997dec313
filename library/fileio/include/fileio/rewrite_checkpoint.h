#pragma once

namespace tonalyx {

// The points an in-place rewrite passes, in order, each reached just after
// the step it names is done. After a crash at any of them the next call in
// the folder must find the file whole: original or new.
enum class RewriteCheckpoint {
  backupSynced,     // the backup holds the original; no journal yet
  journalSynced,    // the journal is durable; the target is still the original
  targetWritten,    // the new bytes cover the start; the old tail may remain
  targetTruncated,  // the target has its new length, not yet synced
  targetSynced,     // the target holds the new content for good
  journalRemoved,   // only the backup is left to remove
  restoreWritten,   // restoring: the backup's bytes cover the start again
  restoreSynced,    // restoring: the original is back, the journal not yet gone
};

// Lets tests stop or kill a process at a chosen checkpoint. Nothing watches
// in normal use, and the shared library does not export this.
using RewriteCheckpointObserver = void (*)(RewriteCheckpoint);
void setRewriteCheckpointObserver(RewriteCheckpointObserver observer) noexcept;

// Tells the observer, if any, that `checkpoint` has been reached.
void reachCheckpoint(RewriteCheckpoint checkpoint) noexcept;

}  // namespace tonalyx
