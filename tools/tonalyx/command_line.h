#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_names.h"

namespace cli {

struct Options {
  std::string command;
  bool json = false;
  bool help = false;
  bool version = false;
  std::uint32_t maxSeconds = 0;
  unsigned jobs = 0;  // 0: one per core
  KeyNotation notation = KeyNotation::standard;
  std::string resume;
  std::vector<std::string> lists;  // --files-from, and "-" for standard input
  std::vector<std::string> paths;
};

// Options may come before or after the command, as "--name value" or
// "--name=value"; "--" ends them. Empty, with `error` set, on a usage error.
std::optional<Options> parseCommandLine(int argc, char** argv, std::string& error);

std::string usage();
// The usage of one command, or the general usage for an empty or unknown one.
std::string helpFor(const std::string& command);
const char* versionText();

}  // namespace cli
