#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "tags/replay_gain.h"
#include "tags/tag_format.h"

namespace cli {

// keep: the version of the file's ID3v2 tag (2.3 stays 2.3); 2.4 for a new
// tag or a 2.2 one, which cannot be written.
enum class Id3Version { keep, V23, V24 };

// Every field name the tool writes into some format: the ReplayGain and R128
// gains and peaks, the reference loudness, the key and the tempo.
const std::vector<std::string>& gainAndKeyFieldNames();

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
// Fields named in `removed` are taken out. In an MP3 file, gain fields of an
// APEv2 tag (stale twins that players may prefer) are taken out as well,
// and the APEv2 tag with them when nothing else is left in it.
void writeTagFields(int fd, const std::string& name, TagFormat format,
                    const std::vector<TagField>& fields, Id3Version id3Version,
                    const std::atomic<bool>* stop = nullptr,
                    const std::vector<std::string>& removed = {});

// The gain fields of an MP3 file's APEv2 tag (names in upper case, with
// their text); none for other formats. Throws std::runtime_error when the
// file cannot be read.
std::map<std::string, std::string> apeGainFields(const std::string& path, TagFormat format);
std::map<std::string, std::string> apeGainFields(int fd, const std::string& name, TagFormat format);

}  // namespace cli
