#pragma once

#include <string>
#include <vector>

namespace cli {

// True for the names a folder walk picks up: those of the formats the
// analysis library reads (.wav, .w64, .rf64, .aif, .aiff, .aifc, .mp3,
// .flac, .ogg, .oga, .opus), in any case. Named files are read by content
// whatever their names.
bool isAudioFileName(const std::string& path);

// The files to process: each argument that names a folder is replaced by
// the audio files below it (recursively, sorted, symbolic links to folders
// followed but never round a loop); other arguments pass through unchanged,
// so that a missing file is reported where it was named. A file reached
// twice, under any name, is listed once. Folders that cannot be read are
// added to `problems`.
std::vector<std::string> expandArguments(const std::vector<std::string>& arguments,
                                         bool allowFolders, std::vector<std::string>& problems);

// Paths from a list file ("-": standard input), one per line, or separated
// by NUL bytes with `separator` '\0' (then a name may hold a newline, and
// only empty entries are skipped; lines also lose a trailing carriage
// return). False, with the reason in `problem`, when the list cannot be
// read, or when a line list holds NUL bytes (a list meant for -0).
bool readPathList(const std::string& listPath, std::vector<std::string>& paths, char separator,
                  std::string& problem);

}  // namespace cli
