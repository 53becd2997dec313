#pragma once

#include <map>
#include <string>
#include <vector>

#include "tags/replay_gain.h"
#include "tags/tag_format.h"

namespace cli {

enum class Id3Version { V23, V24 };

// The current text of each named field the file carries (names compared
// without regard to case); absent fields are left out. Throws
// std::runtime_error when the file cannot be read as that format.
std::map<std::string, std::string> readTagFields(const std::string& path, TagFormat format,
                                                 const std::vector<std::string>& names);

// Sets the fields in the file's tag, replacing fields of the same names and
// keeping every other tag and field; creates the tag when there is none.
// The file is changed in place. Throws std::runtime_error on failure.
void writeTagFields(const std::string& path, TagFormat format, const std::vector<TagField>& fields,
                    Id3Version id3Version);

// Duration, rate and channels as the tag library sees them, to check that a
// rewritten file still holds the same audio.
struct AudioShape {
  int lengthMs = 0;
  int sampleRate = 0;
  int channels = 0;
  bool operator==(const AudioShape&) const = default;
};
AudioShape audioShapeOf(const std::string& path, TagFormat format);

}  // namespace cli
