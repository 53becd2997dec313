#pragma once

#include <string>

namespace cli_test {

// The built `tonalyx` tool, run through the shell with `arguments`.
struct CommandRun {
  int status = -1;
  std::string output;
  std::string errors;  // standard error, when kept apart
};

enum class StandardError { discarded, withOutput, apart };

// `output` holds standard output, and standard error as well when asked;
// with `apart`, standard error is in `errors`.
CommandRun runTonalyx(const std::string& arguments, StandardError standardError);

// A path quoted for the shell (paths of the tests' own folders).
std::string quoted(const std::string& path);

}  // namespace cli_test
