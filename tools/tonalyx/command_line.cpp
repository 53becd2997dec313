/*
 * Turns argv into an Options value and produces the help, version and usage-error texts. One table
 * gives each command its word, its help and its own options, and both parsing and help look
 * commands up in it. Parsing has two stages: a loop over argv applies options and sorts bare
 * words, collecting the names of command-specific options, and once the command is known those
 * names are checked against its table entry. A failed parse returns an empty optional and leaves
 * the message in error, from which usageErrorLine builds the line to print.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "file_list.h"

namespace cli {
namespace {

// Each command: its name, its help, and the options it takes besides those
// for every command.
struct CommandEntry {
  Command command;
  const char* name;
  const char* help;
  // A name absent here is refused by inapplicableOption even though the parser knows it, such as
  // --max-seconds given to loudness. Options for every command stay out of the set, since
  // parseCommandLine does not collect them for that check.
  std::set<std::string> options;
};

// The table is built on the first call and does not change afterwards, so the pointers and
// references that findCommand and entryOf hand out stay valid while the program runs. A new
// command needs an entry here, or entryOf throws for it, and a line in usage(), whose command list
// is separate text. A new option needs, besides its name in a set, a branch in parseCommandLine or
// a place in both takesValue and applyValue; otherwise it is reported as unknown.
const std::vector<CommandEntry>& commands() {
  static const std::vector<CommandEntry> kCommands = {
      {Command::info,
       "info",
       "Usage: tonalyx info [OPTIONS] PATH...\n"
       "Channels, sample rate, frames, duration, peak level and codec of each file, and\n"
       "the title, artist and album its tags give (all its tags with --json).\n",
       {"--resume"}},
      {Command::loudness,
       "loudness",
       "Usage: tonalyx loudness [OPTIONS] PATH...\n"
       "Integrated loudness in LUFS (K-weighted, gated) of each file.\n",
       {"--resume"}},
      {Command::key,
       "key",
       "Usage: tonalyx key [OPTIONS] PATH...\n"
       "Musical key and its Camelot wheel code of each file.\n"
       "  --max-seconds N        analyse only the opening N seconds\n"
       "  --key-notation NAME    standard (B♭ major, C♯ minor), sharps, camelot or openkey\n",
       {"--resume", "--max-seconds", "--key-notation"}},
      {Command::analyze,
       "analyze",
       "Usage: tonalyx analyze [OPTIONS] PATH...\n"
       "Info, loudness, key and tempo of each file, each file decoded once, several\n"
       "files at a time. Results appear as each file finishes; Ctrl-C stops and keeps\n"
       "them. With --json, also the tags each file carries.\n"
       "  --max-seconds N        analyse the key of the opening N seconds only\n"
       "  --bpm-range MIN-MAX    the tempi reported, in BPM (default 60-200; from 20 to\n"
       "                         400); a beat found outside is folded into it\n"
       "  --key-notation NAME    standard, sharps, camelot or openkey\n"
       "  --resume FILE          skip files an earlier --json output already measured\n"
       "                         (same path, size and modification time)\n"
       "Also true peak, maximum momentary and short-term loudness and loudness range.\n"
       "  --album-by folder|tag  after the files, one line per album (a folder, or the\n"
       "                         album artist and title tags) with its loudness over\n"
       "                         all its tracks' blocks together and its true peak\n"
       "  --write-tags           also write ReplayGain and key tags, as 'tag' does\n"
       "  --skip-tagged, --dry-run, --id3v2.3   as for 'tag'\n",
       {"--resume", "--max-seconds", "--bpm-range", "--key-notation", "--album-by", "--write-tags",
        "--skip-tagged", "--dry-run", "--id3v2.3", "--preserve-mtime"}},
      {Command::tag,
       "tag",
       "Usage: tonalyx tag [OPTIONS] PATH...\n"
       "Measures each file once and writes ReplayGain 2.0 gains and peaks (reference\n"
       "-18 LUFS, true peaks; R128 gains for Opus), the initial key and the tempo in\n"
       "whole beats per minute (only where the beat is clear: confidence 0.5 or more)\n"
       "into its tags: MP3, FLAC, Ogg Vorbis, Opus, WAV, AIFF, MP4/M4A, WavPack, APE,\n"
       "Musepack and WMA. Other files are reported \"unsupported\" and fail the run.\n"
       "Album gains always cover a whole album: for a file named alone (or through a\n"
       "link), the other files of its album are measured and tagged too; when one of\n"
       "them cannot be measured, the album gets track values only. Each album is\n"
       "written as soon as it is measured. A silent track gets no gain, not even an\n"
       "album gain (so --skip-tagged measures its album again; --resume does not).\n"
       "Files whose tags already hold these values are left alone. The new tags are\n"
       "made and checked first (other tags kept, audio bytes the same); then only the\n"
       "changed bytes are overwritten in place, under a journal, when they fit in the\n"
       "old tag's room, and otherwise the file is replaced by a copy that keeps its\n"
       "owner, group, mode and extended attributes (a file with several hard links is\n"
       "rewritten in place, so every name sees the new tags; a file whose owner cannot\n"
       "be kept is refused). APEv2 gain fields in MP3 files are removed.\n"
       "The modification time becomes the time of the write (see --preserve-mtime).\n"
       "A file that changed after it was measured is not written. Ctrl-C stops the\n"
       "run: the file being written is left as it was, albums already written keep\n"
       "their tags; copies left by a killed run are removed by the next run there.\n"
       "  --album-by folder|tag|none  what makes an album for the album gain (default\n"
       "                         folder; tag: album artist and album title)\n"
       "  --key-notation NAME    standard (F#m, Bb), sharps, camelot or openkey\n"
       "  --reference-lufs LUFS  the loudness gains bring tracks to (default -18; Opus\n"
       "                         R128 gains move by the same amount from -23)\n"
       "  --max-true-peak DBTP   lower a gain where the peak, raised by it, would pass\n"
       "                         this level (clipping prevention; peaks are kept)\n"
       "  --id3v2.3              write ID3v2.3 instead of ID3v2.4 tags\n"
       "  --preserve-mtime       keep the files' modification and access times\n"
       "  --resume FILE          skip, without measuring, albums whose files all appear\n"
       "                         in an earlier 'tag --json' output with the size and\n"
       "                         modification time they still have (tags and audio\n"
       "                         unchanged since); an album changed in part is redone\n"
       "  --skip-tagged          skip albums whose files all carry gain and key tags\n"
       "  --dry-run              show what would change and write nothing\n"
       "  --strip                remove the gain, key and tempo fields instead,\n"
       "                         measuring nothing\n"
       "  --bpm-range MIN-MAX    the tempi measured, in BPM (default 60-200)\n"
       "  --bpm-decimals 0|1     the tempo in whole beats (default) or with one decimal\n"
       "                         (MP4's tempo atom holds whole beats only)\n"
       "A last line on standard error counts the files tagged, unchanged, skipped and\n"
       "failed, and the time taken.\n",
       {"--resume", "--key-notation", "--album-by", "--skip-tagged", "--dry-run", "--id3v2.3",
        "--preserve-mtime", "--strip", "--max-true-peak", "--reference-lufs", "--bpm-range",
        "--bpm-decimals"}},
      {Command::tags,
       "tags",
       "Usage: tonalyx tags [OPTIONS] PATH...\n"
       "The gain, key and tempo fields each file holds (REPLAYGAIN_*, R128_*,\n"
       "INITIALKEY, BPM), as 'tag' reads and writes them, and in MP3 files the gain\n"
       "fields of an APEv2 tag, which 'tag' replaces and 'tag --strip' removes.\n"
       "Reads, never writes.\n",
       {}},
      {Command::encode,
       "encode",
       "Usage: tonalyx encode [OPTIONS] FILE...\n"
       "REWRITES each MP3 file IN PLACE as a trimmed mono 48 kHz 32 kbit/s MP3. Tags are\n"
       "not kept. The kept audio must fit 2 MiB (about 524 s); longer files are refused.\n",
       {}},
  };
  return kCommands;
}

// `text` broken into lines of at most `width` characters, at spaces.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t lineLength = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string word = text.substr(start, end - start);
    // The 1 is the space that would join the word to the line. With width 5, "aa bb cc" gives "aa
    // bb" (2 + 1 + 2 = 5 fits) and then "cc" (5 + 1 + 2 = 8 does not). A word longer than the
    // width is not cut but gets a line of its own, and the lineLength > 0 test keeps an empty line
    // from appearing before it at the start of the text.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += "\n";
      lineLength = 0;
    } else if (lineLength > 0) {
      out += " ";
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    start = end + 1;
  }
  return out + "\n";
}

// The extension list comes from audioExtensionList(), so that paragraph is broken into lines at
// run time, while the text around it is broken by hand. The result of wrapped() ends with a
// newline, which is why the exit status text starts without one.
std::string commonOptions() {
  return std::string(
             "\nOptions for every command:\n"
             "  --json                 one JSON object per file and line (JSON Lines)\n"
             "  --jobs N               files processed at once (default: one per core)\n"
             "  --files-from FILE      also process the paths listed in FILE, one per line;\n"
             "                         '-' as a path reads such a list from standard input\n"
             "  -0, --null             the lists hold paths separated by NUL bytes instead\n"
             "                         (as find -print0 writes them)\n"
             "  --verbose              list on standard error every file a folder search\n"
             "                         leaves out, and why\n"
             "  -h, --help             show help;  --version  show the version\n"
             "\n") +
         wrapped(
             "Folders are searched recursively for audio files, by their names' "
             "extensions: " +
                 audioExtensionList() +
                 ". Other files are skipped, and counted in the last line on standard "
                 "error. A file named on the command line or in a list is read whatever "
                 "its name.",
             78) +
         "Exit status: 0 when every file succeeded, 1 when any failed, 2 on usage\n"
         "errors, 130 when interrupted.\n";
}

// Matches the whole word, case included. An empty name gives nullptr like any other word without
// an entry, which parseCommandLine relies on when "help" stands alone.
const CommandEntry* findCommand(const std::string& name) {
  for (const CommandEntry& entry : commands()) {
    if (name == entry.name) {
      return &entry;
    }
  }
  return nullptr;
}

// Command::none has no entry and ends in the exception, so callers deal with it first: helpFor and
// commandName test for it, and parseCommandLine rejects it before calling inapplicableOption.
const CommandEntry& entryOf(Command command) {
  for (const CommandEntry& entry : commands()) {
    if (entry.command == command) {
      return entry;
    }
  }
  throw std::logic_error("a command without a table entry");
}

// Options of analyze that only mean something with --write-tags.
bool needsWriteTags(const std::string& name) {
  return name == "--skip-tagged" || name == "--dry-run" || name == "--id3v2.3" ||
         name == "--preserve-mtime";
}

// The first option given that the command does not take, as an error.
std::string inapplicableOption(const Options& options, const std::vector<std::string>& given) {
  // Runs after the whole command line was read, so the order of options does not matter: --dry-run
  // may come before --write-tags. The given names carry no values ("--bpm-range=70-180" arrives as
  // "--bpm-range"), so they compare directly with the table. An empty result means that no
  // conflict was found.
  const CommandEntry& command = entryOf(options.command);
  for (const auto& name : given) {
    if (command.options.count(name) == 0) {
      return name + " does not apply to '" + command.name + "'";
    }
    if (options.command == Command::analyze && !options.writeTags && needsWriteTags(name)) {
      return name + " applies to 'analyze' only with --write-tags";
    }
  }
  // Of the commands, only tag lists --strip, so with any other the loop above has already returned
  // an error.
  if (options.strip && (options.skipTagged || options.maxTruePeak || options.referenceLufs ||
                        options.albumBy || !options.resume.empty())) {
    return "--strip measures nothing: it takes none of the options about measuring";
  }
  return {};
}

// Both ends of a --bpm-range must lie within these limits, the limits included. The error message
// in applyValue and the help of analyze state the same numbers as text and have to change with
// them.
constexpr double kMinBpm = 20.0;
constexpr double kMaxBpm = 400.0;

// A decimal number from `low` to `high` (a level, a loudness, a tempo).
bool parseNumberIn(const std::string& text, double low, double high, double& value) {
  if (text.empty()) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  // strtod reads a leading number and stops, so end must have reached the terminator: "12x" is
  // refused, and so is text without a number, where end stays at the start. The range test is a
  // negated pass because strtod also reads "nan", for which both comparisons are false; testing
  // for below low or above high would let it through. errno is cleared beforehand because a
  // successful call does not reset it.
  if (errno != 0 || *end != '\0' || !(parsed >= low && parsed <= high)) {
    return false;
  }
  value = parsed;
  return true;
}

// Reads a whole decimal number up to limit, leaving value untouched on failure. strtoull would
// accept leading blanks and a sign, and turn "-1" into the largest unsigned value, so the first
// character has to be a digit. Overflow shows in errno and trailing text at end. Zero passes:
// --max-seconds takes it, while --jobs refuses it itself.
bool parseCount(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed > limit) {
    return false;
  }
  value = parsed;
  return true;
}

// "MIN-MAX", e.g. "70-180" or "85.5-171"; the library takes 20 <= MIN < MAX <= 400.
std::optional<BpmRange> parseBpmRange(const std::string& text) {
  // The search starts at 1 so that a minus sign in front belongs to the first number and is not
  // taken for the separator. "70-180" splits at 2 into "70" and "180"; "-70-180" gives -70, which
  // is below kMinBpm and refused. "120-120" passes both range checks but fails the last test.
  const std::size_t dash = text.find('-', 1);
  BpmRange range;
  if (dash == std::string::npos ||
      !parseNumberIn(text.substr(0, dash), kMinBpm, kMaxBpm, range.min) ||
      !parseNumberIn(text.substr(dash + 1), kMinBpm, kMaxBpm, range.max) ||
      !(range.min < range.max)) {
    return std::nullopt;
  }
  return range;
}

// Says which options consume a value, after "=" or as the next argument. Each name here needs a
// branch in applyValue, whose last branch takes whatever remains for --files-from: a name added
// only here would have its value treated as a list of paths.
bool takesValue(const std::string& name) {
  return name == "--max-seconds" || name == "--jobs" || name == "--resume" ||
         name == "--files-from" || name == "--key-notation" || name == "--album-by" ||
         name == "--max-true-peak" || name == "--reference-lufs" || name == "--bpm-range" ||
         name == "--bpm-decimals";
}

// Checks one value and stores it in options; on false, error holds the message. Giving an option
// again overwrites its earlier value, so the last one counts, except that --files-from adds
// another list each time.
bool applyValue(Options& options, const std::string& name, const std::string& value,
                std::string& error) {
  std::uint64_t number = 0;
  if (name == "--max-seconds") {
    // The limit makes the cast below lossless: 4294967295 passes and 4294967296 is refused.
    if (!parseCount(value, std::numeric_limits<std::uint32_t>::max(), number)) {
      error = "--max-seconds: not a whole number of seconds: " + value;
      return false;
    }
    options.maxSeconds = static_cast<std::uint32_t>(number);
  } else if (name == "--jobs") {
    if (!parseCount(value, 1024, number) || number == 0) {
      error = "--jobs: not a number of files from 1 to 1024: " + value;
      return false;
    }
    options.jobs = static_cast<unsigned>(number);
  } else if (name == "--key-notation") {
    const auto notation = parseKeyNotation(value);
    if (!notation) {
      error = "--key-notation: standard, sharps, camelot or openkey, not " + value;
      return false;
    }
    options.notation = *notation;
  } else if (name == "--album-by") {
    if (value == "folder") {
      options.albumBy = AlbumBy::folder;
    } else if (value == "tag") {
      options.albumBy = AlbumBy::tag;
    } else if (value == "none") {
      options.albumBy = AlbumBy::none;
    } else {
      error = "--album-by: folder, tag or none, not " + value;
      return false;
    }
  } else if (name == "--max-true-peak") {
    double decibels = 0.0;
    if (!parseNumberIn(value, -30.0, 3.0, decibels)) {
      error = "--max-true-peak: a level in dBTP from -30 to 3, not " + value;
      return false;
    }
    options.maxTruePeak = decibels;
  } else if (name == "--reference-lufs") {
    double loudness = 0.0;
    if (!parseNumberIn(value, -40.0, 0.0, loudness)) {
      error = "--reference-lufs: a loudness in LUFS from -40 to 0, not " + value;
      return false;
    }
    options.referenceLufs = loudness;
  } else if (name == "--bpm-range") {
    options.bpmRange = parseBpmRange(value);
    if (!options.bpmRange) {
      error = "--bpm-range: MIN-MAX in beats per minute, 20 <= MIN < MAX <= 400, not " + value;
      return false;
    }
  } else if (name == "--bpm-decimals") {
    if (value != "0" && value != "1") {
      error = "--bpm-decimals: 0 or 1, not " + value;
      return false;
    }
    options.bpmDecimals = value == "1" ? 1 : 0;
  } else if (name == "--resume") {
    options.resume = value;
  } else {
    options.lists.push_back(value);
  }
  return true;
}

}  // namespace

// The first bare word is the command and later ones are paths, so "--json key a.mp3" and "key
// a.mp3 --json" give the same result. Parsing stops at the first error.
std::optional<Options> parseCommandLine(int argc, char** argv, std::string& error) {
  Options options;
  std::string commandWord;
  bool onlyPaths = false;
  // The command's own options, checked once the command is known.
  std::vector<std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" is too short to be an option and stands for a list on standard input. After "--"
    // nothing counts as an option, so "-" and names that begin with a dash become paths, or the
    // command word if none came yet.
    const bool isOption = !onlyPaths && argument.size() > 1 && argument[0] == '-';
    if (!isOption) {
      if (argument == "-" && !onlyPaths) {
        options.lists.push_back("-");
      } else if (commandWord.empty()) {
        commandWord = argument;
      } else {
        options.paths.push_back(argument);
      }
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without "=", equals is npos and name is the whole argument. The split is at the first "=",
    // so "--resume=a=b.json" has the value "a=b.json".
    const std::string name = argument.substr(0, equals);
    const bool common = name == "--json" || name == "--jobs" || name == "--files-from" ||
                        name == "-0" || name == "--null" || name == "-h" || name == "--help" ||
                        name == "--version" || name == "--verbose" || name == "--";
    if (!common) {
      given.push_back(name);
    }
    // Flags are compared as whole arguments, not by name, so "--json=1" matches none of them and
    // ends as an unknown option.
    if (argument == "--") {
      onlyPaths = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "--write-tags") {
      options.writeTags = true;
    } else if (argument == "--skip-tagged") {
      options.skipTagged = true;
    } else if (argument == "--dry-run") {
      options.dryRun = true;
    } else if (argument == "--id3v2.3") {
      options.id3v23 = true;
    } else if (argument == "--preserve-mtime") {
      options.preserveMtime = true;
    } else if (argument == "--strip") {
      options.strip = true;
    } else if (argument == "-0" || argument == "--null") {
      options.nullSeparated = true;
    } else if (takesValue(name)) {
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like, so that negative levels work:
        // "--reference-lufs -23" reads -23 as the value. Advancing i keeps the loop from reading
        // it again as an option.
        value = argv[++i];
      } else {
        error = name + " needs a value";
        return std::nullopt;
      }
      if (!applyValue(options, name, value, error)) {
        return std::nullopt;
      }
    } else {
      error = "unknown option " + argument;
      return std::nullopt;
    }
  }
  if (commandWord == "help") {
    // "help COMMAND" is "COMMAND --help".
    options.help = true;
    // The loop filed the word after "help" as the first path, so "help key" becomes a request for
    // the help of key. With "help" alone the word is empty and matches no command.
    commandWord = options.paths.empty() ? std::string{} : options.paths.front();
  }
  if (const CommandEntry* entry = findCommand(commandWord)) {
    options.command = entry->command;
  }
  // Help and version need no valid command, so "tonalyx --help" passes, and the options are not
  // checked against a command either. Errors found in the loop, such as an unknown option or a bad
  // value, are reported even then.
  if (!options.help && !options.version) {
    if (commandWord.empty()) {
      error = "no command given";
      return std::nullopt;
    }
    if (options.command == Command::none) {
      error = "unknown command '" + commandWord + "'";
      return std::nullopt;
    }
    error = inapplicableOption(options, given);
    if (!error.empty()) {
      return std::nullopt;
    }
  }
  return options;
}

std::string usage() {
  return std::string(
             "Usage: tonalyx [COMMAND [OPTIONS] PATH...]\n"
             "\n"
             "Commands:\n"
             "  info      channels, rate, frames, duration, peak, codec; title, artist, album\n"
             "  loudness  integrated loudness in LUFS (K-weighted, gated)\n"
             "  key       musical key and its Camelot wheel code\n"
             "  analyze   info, loudness, key and tempo, each file decoded once, on every core\n"
             "  encode    REWRITES each MP3 file IN PLACE as a trimmed mono 48 kHz 32 kbit/s MP3\n"
             "  tag       writes ReplayGain 2.0 and key tags into MP3, FLAC, Ogg, WAV, AIFF\n"
             "  tags      prints the gain and key tags each file holds\n"
             "\n"
             "'tonalyx COMMAND --help' describes a command. With no arguments, tonalyx runs a\n"
             "demo on audio it generates.\n") +
         commonOptions();
}

// The text of usage() already ends with the common options, so they are added only to a command's
// own help.
std::string helpFor(Command command) {
  return command == Command::none ? usage() : entryOf(command).help + commonOptions();
}

const char* commandName(Command command) {
  return command == Command::none ? "" : entryOf(command).name;
}

std::string usageErrorLine(int argc, char** argv, const std::string& error) {
  // The command, when one was named, has the help that explains the error.
  std::string command;
  // Searches argv again, because a failed parse returns no Options to ask. For "key --max-seconds
  // x" the hint is 'tonalyx key --help'; when no argument is a command name it is 'tonalyx
  // --help'.
  for (int i = 1; i < argc && command.empty(); ++i) {
    if (findCommand(argv[i]) != nullptr) {
      command = argv[i];
    }
  }
  const bool known = !command.empty();
  return "tonalyx: " + error + " (see 'tonalyx " + (known ? command + " " : std::string{}) +
         "--help')\n";
}

// Only a pointer is returned, so the macro has to expand to a string that outlives the call, such
// as a literal.
const char* versionText() { return TONALYX_VERSION; }

}  // namespace cli
