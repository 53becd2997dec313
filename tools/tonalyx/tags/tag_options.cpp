/*
 * Turns the arguments after the command name into a TagOptions in a single pass from left to
 * right. Each argument is either a path or an option, and an option's value may sit in the same
 * argument or in the next one. The first mistake ends the parse with no options and the reason in
 * the caller's error string, so nothing half filled gets out.
 */
#include "tags/tag_options.h"

#include <cerrno>
#include <cstdlib>

namespace cli {

const char* const kTagUsage =
    "Usage: tonalyx tag [OPTIONS] PATH...\n"
    "\n"
    "Measures each file once and writes ReplayGain 2.0 gains and peaks (reference\n"
    "-18 LUFS; R128 gains for Opus) and the initial key into its tags. Files whose\n"
    "tags already hold these values are left alone; others are rewritten through a\n"
    "checked copy, keeping their other tags, permissions and times. Folders are\n"
    "searched for .mp3, .flac, .ogg, .oga, .opus, .wav, .aif and .aiff files.\n"
    "\n"
    "Options:\n"
    "  --jobs N                 files analysed at once (default: one per core)\n"
    "  --album-by folder|tag|none\n"
    "                           what makes an album for the album gain (default folder)\n"
    "  --key-notation standard|sharps|camelot|openkey\n"
    "                           how keys are written (default standard, e.g. F#m)\n"
    "  --id3v2.3                write ID3v2.3 instead of ID3v2.4 tags\n"
    "  --skip-tagged            skip albums whose files all carry gain and key tags\n"
    "  --dry-run                show what would change and write nothing\n"
    "  --json                   one JSON object per file\n";

namespace {

// Refuses anything strtoul does not read to the end, so "8x" fails at the x, while "1024" passes
// and "1025" does not. errno is cleared first because strtoul sets it on overflow but does not
// reset it on success. jobs is left untouched on failure.
bool parseJobs(const std::string& text, unsigned& jobs) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || text.empty() || text[0] == '-' || value == 0 ||
      value > 1024) {
    return false;
  }
  jobs = static_cast<unsigned>(value);
  return true;
}

// The match is exact and case-sensitive, so "Folder" gives nothing.
std::optional<AlbumBy> parseAlbumBy(const std::string& text) {
  if (text == "folder") {
    return AlbumBy::Folder;
  }
  if (text == "tag") {
    return AlbumBy::Tag;
  }
  if (text == "none") {
    return AlbumBy::None;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TagOptions> parseTagOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
  TagOptions options;
  bool onlyPaths = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // An empty argument counts as a path, while a lone "-" goes on to be refused as an unknown
    // option.
    if (onlyPaths || argument.empty() || argument[0] != '-') {
      options.paths.push_back(argument);
      continue;
    }
    // "--option=value" and "--option value" alike.
    std::optional<std::string> inlineValue;
    // Splits at the first equals sign: "--jobs=4" becomes "--jobs" with the value "4", and later
    // equals signs stay in the value.
    if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
      inlineValue = argument.substr(equals + 1);
      argument.resize(equals);
    }
    // Taking the value from the next argument moves i past it, so an option may call this only
    // once. The next argument is taken even when it starts with a dash.
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) {
        return inlineValue;
      }
      if (i + 1 < arguments.size()) {
        return arguments[++i];
      }
      error = argument + " needs a value";
      return std::nullopt;
    };
    if (argument == "--") {
      onlyPaths = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--dry-run") {
      options.dryRun = true;
    } else if (argument == "--skip-tagged") {
      options.skipTagged = true;
    } else if (argument == "--id3v2.3") {
      options.id3Version = Id3Version::V23;
    } else if (argument == "--jobs") {
      const auto text = value();
      if (!text || !parseJobs(*text, options.jobs)) {
        // An empty error here means value() did deliver a text, so reading *text is valid;
        // otherwise its "needs a value" message is kept. This relies on the caller passing in an
        // empty error.
        error = error.empty() ? "--jobs: not a number of jobs from 1 to 1024: " + *text : error;
        return std::nullopt;
      }
    } else if (argument == "--album-by") {
      const auto text = value();
      const auto albumBy = text ? parseAlbumBy(*text) : std::nullopt;
      if (!albumBy) {
        error = error.empty() ? "--album-by: expected folder, tag or none" : error;
        return std::nullopt;
      }
      options.albumBy = *albumBy;
    } else if (argument == "--key-notation") {
      const auto text = value();
      const auto notation = text ? parseKeyNotation(*text) : std::nullopt;
      if (!notation) {
        error = error.empty() ? "--key-notation: expected standard, sharps, camelot or openkey"
                              : error;
        return std::nullopt;
      }
      options.keyNotation = *notation;
    } else {
      error = "unknown option " + argument;
      return std::nullopt;
    }
  }
  // Checked after the loop because paths and options may come in any order.
  if (options.paths.empty()) {
    error = "tag needs at least one file or folder";
    return std::nullopt;
  }
  return options;
}

}  // namespace cli
