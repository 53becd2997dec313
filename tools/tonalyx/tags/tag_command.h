#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "report.h"
#include "tags/album_collector.h"

namespace cli {

// `tonalyx tag`: measures the files (each decoded once, `jobs` at a time)
// and writes their ReplayGain and key tags. Prints one line per file (a JSON
// object with --json). Copies left in the files' folders by killed runs are
// removed first. Each file is written only if it is still the file that was
// measured. Returns the exit status: 0 when every file is tagged or already
// was, 1 when any failed, 130 when interrupted (Ctrl-C while writing stops
// the file being written, leaving it as it was, and the files after it).
int runTagCommand(const Options& options, const std::vector<std::string>& files, bool anyProblem);

// For `analyze`: the album lines after the files, and with --write-tags the
// tags, each file's outcome on standard error. False when a tag write failed
// or was interrupted.
bool finishAnalyze(const Options& options, AlbumCollector& collector,
                   const std::vector<std::string>& skipped);

}  // namespace cli
