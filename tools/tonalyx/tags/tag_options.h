#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tags/key_notation.h"
#include "tags/tag_io.h"

namespace cli {

// How tracks are grouped into albums for the album gain: by folder, by their
// album tags, or not at all (no album fields are written).
enum class AlbumBy { Folder, Tag, None };

struct TagOptions {
  std::vector<std::string> paths;
  unsigned jobs = 0;  // 0: one per core
  AlbumBy albumBy = AlbumBy::Folder;
  KeyNotation keyNotation = KeyNotation::Standard;
  Id3Version id3Version = Id3Version::V24;
  bool skipTagged = false;
  bool dryRun = false;
  bool json = false;
};

extern const char* const kTagUsage;

// The options after the command name; nothing, with the reason in `error`,
// on a usage error.
std::optional<TagOptions> parseTagOptions(const std::vector<std::string>& arguments,
                                          std::string& error);

}  // namespace cli
