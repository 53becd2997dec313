#pragma once

#include <string>
#include <vector>

namespace cli {

// `tonalyx tag [OPTIONS] PATH...`: measures the files and writes their
// ReplayGain and key tags. Returns the exit status: 0 when every file is
// tagged (or already was), 1 when any failed, 2 on usage errors.
int runTagCommand(const std::vector<std::string>& arguments);

}  // namespace cli
