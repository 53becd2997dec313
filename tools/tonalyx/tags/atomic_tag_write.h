#pragma once

#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "report.h"
#include "tags/replay_gain.h"
#include "tags/tag_format.h"
#include "tags/tag_io.h"

namespace cli {

struct TagWriteOptions {
  Id3Version id3Version = Id3Version::keep;
  // Fields to take out (--strip), checked absent before the file is replaced.
  std::vector<std::string> remove;
  // The file as it was measured: any other file (replaced, or changed in
  // place, since) is not written.
  std::optional<FileIdentity> measured;
  // Once set, the write stops and removes its copy ("interrupted"), unless
  // the copy has already replaced the original.
  const std::atomic<bool>* stop = nullptr;
  // Keep the access and modification times; by default the file's
  // modification time becomes the time of the write, so that backup and
  // library tools that go by it see the new tags.
  bool preserveTimes = false;
};

// Writes tag fields without ever leaving a half-written file. The tagged
// file is first made in memory (TagStaging): a copy of the original tagged
// through a checked stream, read back and checked (the fields hold the new
// values, and the bytes of the audio are those of the original, see
// audio_region.h). Only then does the disk change, in one of three ways:
// - same length (the tags fit in the old tag's room, padding included):
//   only the bytes that differ are overwritten, under a region journal that
//   a killed run's successor replays (fileio/region_journal.h);
// - another length, for a file with several names (hard links): rewritten
//   whole in place from a synced backup under a journal, so that every name
//   sees the new tags (fileio/in_place_rewrite.h);
// - another length otherwise: a copy beside the original (fileio's
//   temporary for new content, as encode makes it),
//   given the original's owner, group, mode, extended attributes (and times
//   with preserveTimes) by the one policy of fileio/kept_attributes.h,
//   synced, and renamed over the original. A symbolic link keeps pointing
//   where it did.
// Throws std::runtime_error with the reason ("cannot write the tags: no
// space left on device", "the file changed after it was measured",
// "interrupted", "cannot keep the file's owner and group ..."), leaving the
// original untouched and no copy behind.
void writeTagsAtomically(const std::string& path, TagFormat format,
                         const std::vector<TagField>& fields, const TagWriteOptions& options);

// The identity of the file a path leads to (following symbolic links), or
// of an open file.
std::optional<FileIdentity> identityOf(const std::string& path);
FileIdentity identityOf(const struct stat& status);

}  // namespace cli
