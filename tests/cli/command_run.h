#pragma once

#include <string>

namespace cli_test {

// The built `tonalyx` tool, run through the shell with `arguments`.
struct CommandRun {
  int status = -1;
  std::string output;
};

enum class StandardError { discarded, withOutput };

// `output` holds standard output, and standard error as well when asked.
CommandRun runTonalyx(const std::string& arguments, StandardError standardError);

// A path quoted for the shell (paths of the tests' own folders).
std::string quoted(const std::string& path);

}  // namespace cli_test
