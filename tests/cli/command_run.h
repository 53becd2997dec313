#pragma once

#include <string>
#include <vector>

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

// The output's lines, without their ends.
std::vector<std::string> lines(const std::string& text);

// The JSON line whose "file" is exactly `path` (plain names only); "" when
// there is none.
std::string lineFor(const std::string& output, const std::string& path);

// The number after `"name": ` in a JSON line; NaN for null or nothing.
double jsonNumber(const std::string& line, const std::string& name);

}  // namespace cli_test
