#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "report.h"
#include "resume.h"
#include "tags/album_collector.h"

namespace cli {

// `tonalyx tag`: measures the files album by album (see planAlbums: an
// album named in part is completed with its other files), each file decoded
// once, `jobs` at a time, and writes an album's ReplayGain and key tags as
// soon as the album is measured. Prints one line per file (a JSON object
// with --json, which records the file's size and modification time after
// writing, so that the output serves as a --resume list) and a summary line
// on standard error. Albums whose files are all in `earlier` unchanged are
// skipped without measuring. Copies left in the files' folders by killed
// runs are removed first. Each file is written only if it is still the file
// that was measured. Returns the exit status: 0 when every file is tagged or
// already was, 1 when any failed, 130 when interrupted (Ctrl-C stops the
// measuring of the current album, which keeps its old tags, or the write of
// the current file, which is left as it was; albums before it keep their
// new tags).
int runTagCommand(const Options& options, const std::vector<std::string>& files, bool anyProblem,
                  const ResumeList* earlier);

// For `analyze`: the album lines after the files, and with --write-tags the
// tags, each file's outcome on standard error. False when a tag write failed
// or was interrupted.
bool finishAnalyze(const Options& options, AlbumCollector& collector,
                   const std::vector<std::string>& skipped);

}  // namespace cli
