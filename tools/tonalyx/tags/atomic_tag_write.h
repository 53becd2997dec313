#pragma once

#include <string>
#include <vector>

#include "tags/replay_gain.h"
#include "tags/tag_format.h"
#include "tags/tag_io.h"

namespace cli {

// Writes tag fields without ever leaving a half-written file: the file is
// copied beside itself, the copy is tagged, read back and checked (the
// fields hold the new values, the audio the same duration, rate and
// channels), given the original's owner, permission bits and access and
// modification times, synced, and only then renamed over the original. A
// symbolic link keeps pointing where it did. Throws std::runtime_error with
// the reason, leaving the original untouched and no copy behind.
void writeTagsAtomically(const std::string& path, TagFormat format,
                         const std::vector<TagField>& fields, Id3Version id3Version);

}  // namespace cli
