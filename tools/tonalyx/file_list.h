#pragma once

#include <string>
#include <vector>

namespace cli {

// True for the names a folder walk picks up: those of the formats the
// analysis library reads (see kAudioExtensions in file_list.cpp), in any
// case. Named files are read by content whatever their names.
bool isAudioFileName(const std::string& path);

// The extensions a folder walk picks up, for the help and the docs:
// ".wav, .w64, ... and .wma".
std::string audioExtensionList();

// A path left out of a run, and why ("not an audio file name", "same file
// as a.wav", ...), so that nothing is left out without a word.
struct SkippedPath {
  std::string path;
  std::string reason;
  bool isFile = true;  // false for a folder not searched twice
};

// The files to process: each argument that names a folder is replaced by
// the audio files below it (recursively, sorted, symbolic links to folders
// followed but never round a loop); other arguments pass through unchanged,
// so that a missing file is reported where it was named. A file reached
// twice, under any name, is listed once. Folders that cannot be read are
// added to `problems`; everything else left out is added to `skipped`.
std::vector<std::string> expandArguments(const std::vector<std::string>& arguments,
                                         bool allowFolders, std::vector<std::string>& problems,
                                         std::vector<SkippedPath>& skipped);

// Paths from a list file ("-": standard input), one per line, or separated
// by NUL bytes with `separator` '\0' (then a name may hold a newline, and
// only empty entries are skipped; lines also lose a trailing carriage
// return). False, with the reason in `problem`, when the list cannot be
// read, or when a line list holds NUL bytes (a list meant for -0).
bool readPathList(const std::string& listPath, std::vector<std::string>& paths, char separator,
                  std::string& problem);

}  // namespace cli
