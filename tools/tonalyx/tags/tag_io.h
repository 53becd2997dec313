#pragma once

#include <atomic>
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
// The same from an open descriptor (read with pread; `name` for messages).
std::map<std::string, std::string> readTagFields(int fd, const std::string& name, TagFormat format,
                                                 const std::vector<std::string>& names);

// Sets the fields in the tag of the file open as `fd` (for reading and
// writing), replacing fields of the same names and keeping every other tag
// and field; creates the tag when there is none. The file is changed in
// place through a checked stream (FdStream): throws std::runtime_error with
// the first failure's reason ("cannot write the tags: no space left on
// device"), or "interrupted" once `stop` is set.
void writeTagFields(int fd, const std::string& name, TagFormat format,
                    const std::vector<TagField>& fields, Id3Version id3Version,
                    const std::atomic<bool>* stop = nullptr);

}  // namespace cli
