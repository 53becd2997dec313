#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace cli {

// `tonalyx tags`: the gain and key fields each file holds, as the tag
// writer reads them, and the gain fields of an MP3 file's APEv2 tag. One
// line per file ("FILE: NAME=value, ..."), or a JSON object with "tags" and
// "apev2_tags" with --json. Returns the exit status: 0, or 1 when a file
// could not be read.
int runTagsCommand(const Options& options, const std::vector<std::string>& files, bool anyProblem);

}  // namespace cli
