// tonalyx: a command-line host of the tonalyx libraries. The measuring
// commands go through the analysis interface (tonalyx/analysis.h), each file
// decoded once for all its measurements; `encode` goes through the exports.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "command_line.h"
#include "demo.h"
#include "failure_reason.h"
#include "file_analysis.h"
#include "file_list.h"
#include "interrupt.h"
#include "progress.h"
#include "reencode.h"
#include "report.h"
#include "resume.h"
#include "tags/album_collector.h"
#include "tags/tag_command.h"
#include "tags/tags_command.h"
#include "tags/track_tagging.h"

namespace {

constexpr int kExitOk = 0;
// Also the status when an argument or a list could not be read, even if each file that was found
// succeeded.
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
// 128 plus 2, the number of SIGINT, as shells report it. SIGTERM leads to the same status, since
// both signals set the same flag.
constexpr int kExitInterrupted = 130;

// The duration follows from the size: 2 * 1024 * 1024 * 8 bits / 32000 bits per second is about
// 524.3 s.
constexpr const char* kEncodeLimits =
    "tonalyx encode: each MP3 file is rewritten in place as a trimmed mono 48 kHz 32 kbit/s MP3.\n"
    "  Tags (title, artist, cover art) are not kept. The kept audio must fit 2 MiB at\n"
    "  32 kbit/s, about 524 s; longer files are refused and left unchanged.\n";

using cli::Command;

// The table's columns of each command that prints one.
std::vector<std::string> columnsOf(Command command) {
  // Column names are report field names, such as loudness_lufs or camelot, so renaming a field
  // means changing it here too.
  const std::vector<std::string> info = {"channels", "sample_rate", "frames", "duration_s",
                                         "peak_dbfs"};
  switch (command) {
    case Command::info: {
      std::vector<std::string> withTags = info;
      withTags.insert(withTags.end(), {"codec", "title", "artist", "album"});
      return withTags;
    }
    case Command::loudness:
      return {"loudness_lufs"};
    case Command::key:
      return {"key", "camelot"};
    case Command::encode:
      return {"bytes", "result"};
    case Command::analyze: {
      std::vector<std::string> all = info;
      all.insert(all.end(), {"loudness_lufs", "true_peak_dbtp", "loudness_range_lu", "key",
                             "camelot", "bpm", "bpm_confidence"});
      return all;
    }
    // tag and tags print through their own commands, and runOverFiles returns before it builds a
    // table for them.
    case Command::none:
    case Command::tag:
    case Command::tags:
      break;
  }
  return {};
}

// Builds the function that the batch runs on each path. What it needs is captured by value, so it
// does not refer back to the options.
cli::Work workFor(const cli::Options& options) {
  if (options.command == Command::encode) {
    return [](const std::string& path) {
      // Only the path is filled in; reencode receives the report by itself and leaves its outcome
      // there.
      cli::FileReport report{path, {}, {}, {}, {}, {}};
      cli::reencode(report);
      return report;
    };
  }
  const bool analyze = options.command == Command::analyze;
  cli::AnalysisOptions analysis;
  // analyze switches on nearly everything in one pass over the file; codec is the exception and
  // belongs to info alone.
  analysis.info = options.command == Command::info || analyze;
  analysis.loudness = options.command == Command::loudness || analyze;
  analysis.key = options.command == Command::key || analyze;
  analysis.levels = analyze;
  analysis.maxSeconds = options.maxSeconds;
  analysis.tempo = analyze;
  analysis.bpmRange = options.bpmRange;
  analysis.codec = options.command == Command::info;
  analysis.tags = options.command == Command::info || analyze;
  analysis.notation = options.notation;
  // The request to write tags counts only for analyze; with other commands the plain analysis
  // runs.
  const bool forTags = options.writeTags && analyze;
  return [analysis, forTags](const std::string& path) {
    // Taken before the file is measured, so a change made during the measurement is not covered by
    // the stamp.
    const auto stamp = cli::stampOf(path);
    cli::FileReport report = forTags
                                 ? cli::measureForTagging(path, analysis, cli::interruptRequested())
                                 : cli::analyzeFile(path, analysis, cli::interruptRequested());
    report.stamp = stamp;
    return report;
  };
}

// Lists on standard error what the folder search left out, when asked;
// returns the number of files among them.
std::size_t reportLeftOut(const std::vector<cli::SkippedPath>& leftOut, bool verbose) {
  std::size_t files = 0;
  for (const cli::SkippedPath& entry : leftOut) {
    if (verbose) {
      std::fprintf(stderr, "tonalyx: skipped %s: %s\n", cli::printable(entry.path).c_str(),
                   cli::printable(entry.reason).c_str());
    }
    // Folders may be among the entries; they are listed but not counted, so the total can be lower
    // than the number of lines printed.
    files += entry.isFile ? 1 : 0;
  }
  return files;
}

struct RunCounts {
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;        // left out by the folder search
  std::size_t alreadyDone = 0;    // left out by --resume
  std::size_t alreadyTagged = 0;  // left out by --skip-tagged
};

// The run's last line on standard error: what was done, failed and skipped.
void printSummary(const cli::Options& options, const RunCounts& counts,
                  std::chrono::steady_clock::duration took) {
  const char* verb = options.command == Command::encode ? "rewritten" : "analysed";
  std::string line = "tonalyx: " + std::to_string(counts.done) + " " + verb + ", " +
                     std::to_string(counts.failed) + " failed, " + std::to_string(counts.skipped) +
                     " skipped";
  // The hint would be pointless if the files had already been listed.
  if (counts.skipped > 0 && !options.verbose) {
    line += " (--verbose lists them)";
  }
  if (!options.resume.empty()) {
    line += ", " + std::to_string(counts.alreadyDone) + " done before (--resume)";
  }
  if (options.skipTagged) {
    line += ", " + std::to_string(counts.alreadyTagged) + " already tagged";
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " in %.1f s\n",
                std::chrono::duration<double>(took).count());
  std::fputs((line + seconds).c_str(), stderr);
}

// Runs a command from its arguments to its exit status: gather the paths, drop files already dealt
// with, process the rest, then finish albums and sum up. Problems with single arguments do not
// stop the run but make its status 1.
int runOverFiles(const cli::Options& options) {
  std::vector<std::string> problems;
  std::vector<std::string> arguments = options.paths;
  for (const std::string& list : options.lists) {
    std::string problem;
    // Paths from lists join those of the command line, so both are expanded together below.
    if (!cli::readPathList(list, arguments, options.nullSeparated ? '\0' : '\n', problem)) {
      problems.push_back(list + ": " + problem);
    }
  }
  std::vector<cli::SkippedPath> leftOut;
  std::vector<std::string> files =
      cli::expandArguments(arguments, options.command != Command::encode, problems, leftOut);
  for (const auto& problem : problems) {
    std::fprintf(stderr, "tonalyx: %s\n", problem.c_str());
  }
  const std::size_t filesLeftOut = reportLeftOut(leftOut, options.verbose);

  cli::ResumeList earlier;
  // An unreadable list ends the run before any file is touched, as the files done before could not
  // be told from the rest.
  if (!options.resume.empty() && !earlier.load(options.resume, options.command == Command::tag)) {
    std::fprintf(stderr, "tonalyx: --resume: cannot read %s\n", options.resume.c_str());
    return kExitUsage;
  }
  if ((options.command == Command::tags || options.command == Command::tag) && filesLeftOut > 0) {
    // These commands end with lines of their own, which do not count them.
    std::fprintf(stderr, "tonalyx: %zu %s skipped in the folders%s\n", filesLeftOut,
                 filesLeftOut == 1 ? "file" : "files",
                 options.verbose ? "" : " (--verbose lists them)");
  }
  // With no files, tags and tag go on to the common "no files" ending below.
  if (options.command == Command::tags && !files.empty()) {
    return cli::runTagsCommand(options, files, !problems.empty());
  }
  if (options.command == Command::tag && !files.empty()) {
    // Whole albums are skipped or measured, never a part of one.
    return cli::runTagCommand(options, files, !problems.empty(),
                              options.resume.empty() ? nullptr : &earlier);
  }
  // Taken before the two filters, so that the number each of them removed can be worked out
  // afterwards.
  const std::size_t named = files.size();
  if (!options.resume.empty()) {
    std::erase_if(files, [&](const std::string& path) {
      const auto stamp = cli::stampOf(path);
      // A file whose stamp cannot be had stays in the list and is processed.
      return stamp && earlier.alreadyDone(path, *stamp);
    });
  }
  const bool analyze = options.command == Command::analyze;
  std::vector<std::string> skipped;
  if (analyze && options.skipTagged) {
    // Runs after the --resume filter, so it sees only the files which that one left.
    files = cli::withoutTaggedAlbums(files, cli::albumGrouping(options), skipped);
  }
  RunCounts counts;
  counts.skipped = filesLeftOut;
  // Relies on skipped holding each file the tag filter dropped: of 10 named, with 5 left and 2
  // skipped as tagged, 3 were done before.
  counts.alreadyDone = named - files.size() - skipped.size();
  counts.alreadyTagged = skipped.size();
  if (files.empty()) {
    printSummary(options, counts, std::chrono::steady_clock::duration{});
    std::fprintf(stderr, "tonalyx: no files to process\n");
    // Problems give 1. Without them a --resume run gives 0, since having nothing left to do is a
    // normal end there, and other runs give 2.
    return problems.empty() && options.resume.empty() ? kExitUsage
           : problems.empty()                         ? kExitOk
                                                      : kExitSomeFailed;
  }

  std::size_t fileWidth = 0;
  for (const std::string& file : files) {
    // Measured on the printable form, because escapes widen a name: a tab takes two characters,
    // \t.
    fileWidth = std::max(fileWidth, cli::displayWidth(cli::printable(file)));
  }
  cli::TableWriter table(stdout, columnsOf(options.command), fileWidth);
  if (!options.json) {
    table.header();
  }

  const auto started = std::chrono::steady_clock::now();
  // Until here Ctrl-C ends the process in the default way; from now on the first signal only sets
  // the flag that the batch and the checks below read.
  cli::catchInterrupts();
  bool anyFailed = !problems.empty();
  cli::AlbumCollector albums(cli::albumGrouping(options));
  // Declared outside the block because the interruption message needs it; the block ends the life
  // of the progress display before anything further is printed.
  std::size_t done = 0;
  {
    cli::Progress progress(files.size());
    // The callback changes counts, anyFailed and albums without a lock, so it depends on runBatch
    // never running it on two threads at once.
    done = cli::runBatch(
        files, options.jobs, workFor(options),
        [&](const cli::FileReport& report) {
          // Cleared before the row and updated after it, so that progress and results do not mix
          // on a terminal.
          progress.clear();
          if (options.json) {
            std::fputs(cli::jsonLine(report).c_str(), stdout);
            // Flushed for each file, so finished lines are already out if the process is ended
            // abruptly.
            std::fflush(stdout);
          } else {
            table.row(report);
          }
          anyFailed = anyFailed || report.error.failed();
          // The conditional picks the counter itself, not a copy, so the increment reaches counts.
          ++(report.error.failed() ? counts.failed : counts.done);
          if (analyze) {
            albums.add(report);
          }
          progress.finished(report.error.failed());
        },
        cli::interruptRequested());
  }

  // Leaves before the album step, which would otherwise work on albums with tracks missing.
  if (cli::interruptRequested().load()) {
    std::fprintf(stderr, "tonalyx: interrupted after %zu of %zu files\n", done, files.size());
    return kExitInterrupted;
  }
  if (analyze && !cli::finishAnalyze(options, albums, skipped)) {
    anyFailed = true;
  }
  printSummary(options, counts, std::chrono::steady_clock::now() - started);
  // Asked again because a signal may arrive during the album step; the summary is still printed,
  // but the status tells of the interruption.
  if (cli::interruptRequested().load()) {
    return kExitInterrupted;
  }
  return anyFailed ? kExitSomeFailed : kExitOk;
}

int runDemo() {
  std::string folder = (std::filesystem::temp_directory_path() / "tonalyx-demo-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so from here on folder holds the real name.
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "tonalyx: cannot create a folder for the demo: %s\n",
                 cli::systemErrorText(errno).c_str());
    return kExitSomeFailed;
  }
  std::printf(
      "tonalyx demo: analysing audio generated in %s\n"
      "(C major and A minor chord progressions, a 1 kHz tone at -23 dBFS, silence)\n\n",
      folder.c_str());
  // Starts as a failure, so an exception below leaves the right status.
  int status = kExitSomeFailed;
  try {
    cli::writeDemoFiles(folder);
    cli::Options options;
    options.command = Command::analyze;
    options.paths = {folder};
    // Set here because the demo does not pass through the replacement of zero jobs in main.
    options.jobs = 1;
    status = runOverFiles(options);
    std::printf("\nRun 'tonalyx --help' to analyse your own files.\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tonalyx: demo failed: %s\n", error.what());
  }
  std::error_code ignored;
  // Reached after success and after a caught exception alike; the error_code form reports failure
  // without throwing, so a failed removal does not change the status.
  std::filesystem::remove_all(folder, ignored);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return runDemo();
  }
  std::string error;
  std::optional<cli::Options> options = cli::parseCommandLine(argc, argv, error);
  if (!options) {
    std::fputs(cli::usageErrorLine(argc, argv, error).c_str(), stderr);
    return kExitUsage;
  }
  // Version and help come before the check for files, since neither needs any.
  if (options->version) {
    std::printf("tonalyx %s\n", cli::versionText());
    return kExitOk;
  }
  if (options->help) {
    std::fputs(cli::helpFor(options->command).c_str(), stdout);
    return kExitOk;
  }
  if (options->paths.empty() && options->lists.empty()) {
    std::fputs(cli::usageErrorLine(
                   argc, argv,
                   std::string(cli::commandName(options->command)) + " needs at least one file")
                   .c_str(),
               stderr);
    return kExitUsage;
  }
  if (options->jobs == 0) {
    // hardware_concurrency may return 0 when the number is unknown, so at least one job is
    // ensured.
    options->jobs = std::max(1U, std::thread::hardware_concurrency());
  }
  if (options->command == Command::encode) {
    // Shown before the first file is rewritten, and on standard error so that standard output
    // carries only results.
    std::fputs(kEncodeLimits, stderr);
  }
  return runOverFiles(*options);
}
