#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fileio/file_identity.h"

namespace tonalyx {

// What an in-place rewrite records, durably and before the first byte of its
// target changes, so that a later call can tell whether the target holds the
// original, the new content or a torn mix of both, and restore the original
// from the backup in the last case.
struct RewriteJournal {
  FileIdentity target;             // the target's identity, birth time included
  std::uint64_t originalSize = 0;  // what the backup holds
  std::uint64_t originalDigest = 0;
  std::uint64_t newSize = 0;  // what the target is to hold
  std::uint64_t newDigest = 0;
  std::string targetName;  // the target's name in the folder
};

enum class JournalStatus {
  complete,       // a whole journal of this format
  incomplete,     // empty, cut short or damaged: written by a call that died
                  // before it could start overwriting
  unknownFormat,  // another version's journal; left to that version
};

struct JournalReading {
  JournalStatus status = JournalStatus::incomplete;
  RewriteJournal journal;
};

std::vector<unsigned char> serializeJournal(const RewriteJournal& journal);
JournalReading parseJournal(std::span<const unsigned char> bytes);

// Reads the journal in the open file `fd`; nothing when it cannot be read
// (or is far too long to be one of ours), which leaves it to a later call.
std::optional<JournalReading> readJournal(int fd);

}  // namespace tonalyx
