#include "command_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace cli_test {

CommandRun runTonalyx(const std::string& arguments, StandardError standardError) {
  CommandRun run;
  const std::string command =
      std::string(TONALYX_COMMAND) + " " + arguments +
      (standardError == StandardError::discarded ? " 2>/dev/null" : " 2>&1");
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 4096> chunk{};
  while (const std::size_t got = fread(chunk.data(), 1, chunk.size(), pipe)) {
    run.output.append(chunk.data(), got);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace cli_test
