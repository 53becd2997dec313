// tonalyx: a command-line host of the tonalyx library. It reaches the
// library only through its six exports.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo.h"
#include "file_list.h"
#include "measurements.h"
#include "progress.h"
#include "report.h"
#include "tags/tag_command.h"

namespace {

constexpr int exitOk = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitUsage = 2;

const char* const usage =
    "Usage: tonalyx [COMMAND [OPTIONS] PATH...]\n"
    "\n"
    "Commands:\n"
    "  info      channels, sample rate, frames, duration and peak level\n"
    "  loudness  integrated loudness in LUFS (K-weighted, gated)\n"
    "  key       musical key and its Camelot wheel code\n"
    "  analyze   info, loudness and key; folders are searched for .wav and .mp3 files\n"
    "  encode    REWRITES each MP3 file IN PLACE as a trimmed mono 48 kHz 32 kbit/s MP3\n"
    "  tag       writes ReplayGain 2.0 and key tags (see 'tonalyx tag --help')\n"
    "\n"
    "Options:\n"
    "  --json             print JSON instead of a table\n"
    "  --max-seconds N    key, analyze: analyse only the opening N seconds\n"
    "  -h, --help         show this help\n"
    "\n"
    "Files are WAV family (RIFF, RIFX, RF64, Wave64, AIFF, AIFC) named .wav, or MP3\n"
    "named .mp3. With no arguments, tonalyx runs a demo on audio it generates.\n"
    "Exit status: 0 when every file succeeded, 1 when any failed, 2 on usage errors.\n";

struct Options {
  std::string command;
  bool json = false;
  std::uint32_t maxSeconds = 0;
  std::vector<std::string> paths;
};

using Measure = std::function<void(cli::FileReport&)>;

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  options.command = argv[1];
  bool onlyPaths = false;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (onlyPaths || argument.empty() || argument[0] != '-') {
      options.paths.push_back(argument);
    } else if (argument == "--") {
      onlyPaths = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--max-seconds") {
      if (i + 1 >= argc) {
        error = "--max-seconds needs a number of seconds";
        return std::nullopt;
      }
      char* end = nullptr;
      errno = 0;
      const unsigned long value = std::strtoul(argv[++i], &end, 10);
      if (errno != 0 || *end != '\0' || argv[i][0] == '-' || argv[i][0] == '\0' || value > 0xFFFFFFFFul) {
        error = std::string("--max-seconds: not a whole number of seconds: ") + argv[i];
        return std::nullopt;
      }
      options.maxSeconds = static_cast<std::uint32_t>(value);
    } else {
      error = "unknown option " + argument;
      return std::nullopt;
    }
  }
  return options;
}

int runOverFiles(const Options& options, const Measure& measure, bool allowFolders) {
  std::vector<std::string> problems;
  const auto files = cli::expandArguments(options.paths, allowFolders, problems);
  for (const auto& problem : problems) {
    std::fprintf(stderr, "tonalyx: %s\n", problem.c_str());
  }
  if (files.empty()) {
    std::fprintf(stderr, "tonalyx: no files to process\n");
    return problems.empty() ? exitUsage : exitSomeFailed;
  }

  std::vector<cli::FileReport> reports;
  {
    cli::Progress progress(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      progress.starting(i, files[i]);
      cli::FileReport report{files[i], {}, {}};
      measure(report);
      reports.push_back(std::move(report));
    }
  }
  if (options.json) {
    cli::printJson(stdout, reports);
  } else {
    cli::printTable(stdout, reports);
  }
  bool anyFailed = !problems.empty();
  for (const auto& report : reports) {
    anyFailed = anyFailed || !report.error.empty();
  }
  return anyFailed ? exitSomeFailed : exitOk;
}

int runDemo() {
  std::string folder = (std::filesystem::temp_directory_path() / "tonalyx-demo-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "tonalyx: cannot create a folder for the demo: %s\n", std::strerror(errno));
    return exitSomeFailed;
  }
  std::printf("tonalyx demo: analysing audio generated in %s\n"
              "(C major and A minor chord progressions, a 1 kHz tone at -23 dBFS, silence)\n\n",
              folder.c_str());
  int status = exitSomeFailed;
  try {
    cli::writeDemoFiles(folder);
    Options options;
    options.paths = {folder};
    status = runOverFiles(options, [](cli::FileReport& report) {
      cli::measureInfo(report);
      cli::measureLoudness(report);
      cli::measureKey(report, 0);
    }, true);
    std::printf("\nRun 'tonalyx --help' to analyse your own files.\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tonalyx: demo failed: %s\n", error.what());
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return runDemo();
  }
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(usage, stdout);
    return exitOk;
  }

  if (command == "tag") {
    return cli::runTagCommand(std::vector<std::string>(argv + 2, argv + argc));
  }

  std::string error;
  const auto options = parseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "tonalyx: %s\n\n%s", error.c_str(), usage);
    return exitUsage;
  }
  if (options->paths.empty()) {
    std::fprintf(stderr, "tonalyx: %s needs at least one file\n\n%s", command.c_str(), usage);
    return exitUsage;
  }

  const std::uint32_t maxSeconds = options->maxSeconds;
  if (command == "info") {
    return runOverFiles(*options, cli::measureInfo, true);
  }
  if (command == "loudness") {
    return runOverFiles(*options, cli::measureLoudness, true);
  }
  if (command == "key") {
    return runOverFiles(*options, [maxSeconds](cli::FileReport& r) { cli::measureKey(r, maxSeconds); }, true);
  }
  if (command == "analyze") {
    return runOverFiles(*options, [maxSeconds](cli::FileReport& r) {
      cli::measureInfo(r);
      cli::measureLoudness(r);
      cli::measureKey(r, maxSeconds);
    }, true);
  }
  if (command == "encode") {
    std::fprintf(stderr, "tonalyx: rewriting %zu file(s) in place as trimmed mono 48 kHz 32 kbit/s MP3\n",
                 options->paths.size());
    return runOverFiles(*options, cli::reencode, false);
  }
  std::fprintf(stderr, "tonalyx: unknown command '%s'\n\n%s", command.c_str(), usage);
  return exitUsage;
}
