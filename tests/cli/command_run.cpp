#include "command_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cli_test {

CommandRun runTonalyx(const std::string& arguments, StandardError standardError) {
  CommandRun run;
  std::string errorsFile;
  std::string redirect = standardError == StandardError::discarded ? " 2>/dev/null" : " 2>&1";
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

}  // namespace cli_test
