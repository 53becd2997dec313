#pragma once

#include <string>
#include <vector>

namespace cli {

// The files named on the command line, with every folder replaced by the
// .wav and .mp3 files below it (recursively, sorted). Other arguments pass
// through unchanged, so a missing file is reported where it was named.
std::vector<std::string> expandArguments(const std::vector<std::string>& arguments, bool allowFolders,
                                         std::vector<std::string>& problems);

}  // namespace cli
