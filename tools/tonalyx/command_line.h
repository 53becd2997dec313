#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_names.h"

namespace cli {

// The commands, each with its own options, help and output.
enum class Command { none, info, loudness, key, analyze, tag, tags, encode };

// The command's name as typed: "info", "analyze", ...; "" for none.
const char* commandName(Command command);

// The tempi analyze reports, in beats per minute.
struct BpmRange {
  double min = 0.0;
  double max = 0.0;
};

// What makes an album for album loudness and gain: a folder, the album
// artist and title tags, or nothing (no album values).
enum class AlbumBy { folder, tag, none };

struct Options {
  Command command = Command::none;
  bool json = false;
  bool help = false;
  bool version = false;
  bool verbose = false;  // list every file a folder search leaves out, and why
  std::optional<BpmRange> bpmRange;
  int bpmDecimals = 0;  // tag: the tempo written in whole beats, or with one decimal
  std::uint32_t maxSeconds = 0;
  unsigned jobs = 0;  // 0: one per core
  KeyNotation notation = KeyNotation::standard;
  std::string resume;
  // Unset: tag and --write-tags group by folder; analyze prints no album lines.
  std::optional<AlbumBy> albumBy;
  bool writeTags = false;               // analyze: also write ReplayGain and key tags
  bool skipTagged = false;              // skip albums whose files all carry those tags
  bool dryRun = false;                  // show the tag changes, write nothing
  bool id3v23 = false;                  // ID3v2.3 instead of ID3v2.4
  bool preserveMtime = false;           // keep the modification times of tagged files
  bool strip = false;                   // tag: remove the gain and key tags, measure nothing
  std::optional<double> maxTruePeak;    // tag: lower gains so that peaks stay below (dBTP)
  std::optional<double> referenceLufs;  // tag: the loudness gains bring a track to
  bool nullSeparated = false;           // lists of files are NUL-separated (-0)
  std::vector<std::string> lists;       // --files-from, and "-" for standard input
  std::vector<std::string> paths;
};

// The album grouping in force: the one asked for, or by folder.
inline AlbumBy albumGrouping(const Options& options) {
  return options.albumBy.value_or(AlbumBy::folder);
}

// Options may come before or after the command, as "--name value" or
// "--name=value"; "--" ends them. An option that does not apply to the
// command is an error. Empty, with `error` set, on a usage error.
std::optional<Options> parseCommandLine(int argc, char** argv, std::string& error);

// A usage error as one line: the error, and the help to read (that of the
// command named in the arguments, if any).
std::string usageErrorLine(int argc, char** argv, const std::string& error);

std::string usage();
// The usage of one command, or the general usage for none.
std::string helpFor(Command command);
const char* versionText();

}  // namespace cli
