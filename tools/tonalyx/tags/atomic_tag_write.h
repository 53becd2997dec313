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

// Writes tag fields without ever leaving a half-written file: the file is
// copied beside itself (a TaggingCopy), the copy is tagged through a
// checked stream, read back and checked (the fields hold the new values,
// and the bytes of the audio are those of the original, see
// audio_region.h), given the
// original's owner and permission bits (and times with preserveTimes),
// synced and closed, every step's result checked, and only then renamed
// over the original. A symbolic link keeps pointing where it did. Throws
// std::runtime_error with the reason ("cannot write the tags: no space left
// on device", "the file changed after it was measured", "interrupted"),
// leaving the original untouched and no copy behind.
void writeTagsAtomically(const std::string& path, TagFormat format,
                         const std::vector<TagField>& fields, const TagWriteOptions& options);

// The identity of the file a path leads to (following symbolic links), or
// of an open file.
std::optional<FileIdentity> identityOf(const std::string& path);
FileIdentity identityOf(const struct stat& status);

}  // namespace cli
