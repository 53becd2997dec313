/*
 * Runs the command-line tool through the shell and picks its output apart for the tests. The text
 * that runTonalyx collects is split by lines, searched for one file's record by lineFor, and read
 * for single values by jsonNumber. Nothing here parses JSON: the searches match literal text, down
 * to the space after each colon, so a change of spacing in the tool's output breaks them.
 */
#include "command_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cli_test {

CommandRun runTonalyx(const std::string& arguments, StandardError standardError) {
  CommandRun run;
  std::string errorsFile;
  std::string redirect = standardError == StandardError::discarded ? " 2>/dev/null" : " 2>&1";
  // popen gives one pipe only, so separate errors go through a temporary file that is read back
  // and removed.
  if (standardError == StandardError::apart) {
    char name[] = "/tmp/tonalyx-errors-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
      return run;
    }
    ::close(fd);
    errorsFile = name;
    redirect = " 2>" + quoted(errorsFile);
  }
  const std::string command = std::string(TONALYX_COMMAND) + " " + arguments + redirect;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe != nullptr) {
    std::array<char, 4096> chunk{};
    while (const std::size_t got = fread(chunk.data(), 1, chunk.size(), pipe)) {
      run.output.append(chunk.data(), got);
    }
    // pclose waits for the command to end; an end by signal leaves -1.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (!errorsFile.empty()) {
    std::ostringstream errors;
    errors << std::ifstream(errorsFile).rdbuf();
    run.errors = errors.str();
    ::unlink(errorsFile.c_str());
  }
  return run;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

std::string lineFor(const std::string& output, const std::string& path) {
  for (const std::string& line : lines(output)) {
    // Searching backwards from position 0 tests only the start of the line.
    if (line.rfind("{\"file\": \"" + path + "\"", 0) == 0) {
      return line;
    }
  }
  return {};
}

double jsonNumber(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const auto at = line.find(key);
  // stod would throw on null, so it is caught first.
  if (at == std::string::npos || line.compare(at + key.size(), 4, "null") == 0) {
    return std::nan("");
  }
  return std::stod(line.substr(at + key.size()));
}

}  // namespace cli_test
