/*
 * Prints the gain and key fields held in the tags of each file given, as a line of text or a JSON
 * object. runTagsCommand reads the fields and then the APEv2 ones, turns a failure into an error
 * text, and hands everything to printFile. A file that cannot be read does not stop the run: its
 * error is printed in its turn and the exit status becomes 1.
 */
#include "tags/tags_command.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "failure_reason.h"
#include "report.h"
#include "tags/tag_format.h"
#include "tags/tag_io.h"

namespace cli {
namespace {

std::string jsonObject(const std::map<std::string, std::string>& fields) {
  JsonObject json;
  for (const auto& [name, value] : fields) {
    json.string(name, value);
  }
  return json.text();
}

// An empty map gives an empty text, which printFile relies on to leave out the APEv2 part or to
// print "(none)".
std::string textList(const std::map<std::string, std::string>& fields, const std::string& prefix) {
  std::string text;
  for (const auto& [name, value] : fields) {
    text += (text.empty() ? "" : ", ") + prefix + name + "=" + printable(value);
  }
  return text;
}

void printFile(const Options& options, const std::string& path,
               const std::map<std::string, std::string>& fields,
               const std::map<std::string, std::string>& twins, const std::string& error) {
  if (options.json) {
    JsonObject line;
    bool escaped = false;
    line.string("file", path, &escaped);
    if (escaped) {
      line.literal("file_surrogateescape", "true");
    }
    if (error.empty()) {
      line.literal("tags", jsonObject(fields)).literal("apev2_tags", jsonObject(twins));
    } else {
      line.string("error", error);
    }
    std::fputs(line.line().c_str(), stdout);
    return;
  }
  // An error takes the place of the fields, even of those already read when apeGainFields threw
  // after readTagFields had succeeded.
  std::string text = error.empty() ? textList(fields, "") : "error: " + error;
  const std::string apeText = textList(twins, "APEv2 ");
  if (!apeText.empty()) {
    text += (text.empty() ? "" : ", ") + apeText;
  }
  std::printf("%s: %s\n", printable(path).c_str(), text.empty() ? "(none)" : text.c_str());
}

}  // namespace

int runTagsCommand(const Options& options, const std::vector<std::string>& files, bool anyProblem) {
  // A problem the caller met earlier keeps the exit status at 1 even when every file here reads
  // well.
  bool anyFailed = anyProblem;
  for (const auto& path : files) {
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> twins;
    std::string error;
    const auto format = tagFormatOf(path);
    if (!format) {
      error = failureReason(path, {});
      // The path has no format with writable tags, so a "not audio" reason is reworded to say just
      // that; other reasons stay as they are.
      error = error.starts_with("not audio") ? "not a format whose tags are written" : error;
    } else {
      try {
        fields = readTagFields(path, *format, gainAndKeyFieldNames());
        twins = apeGainFields(path, *format);
      } catch (const std::exception& failure) {
        error = failureReason(path, {});
        // The format was recognised here, so "not audio" would mislead: the reader's own message
        // is used instead.
        if (error.starts_with("not audio")) {
          error = failure.what();
        }
      }
    }
    anyFailed = anyFailed || !error.empty();
    printFile(options, path, fields, twins, error);
  }
  std::fflush(stdout);
  return anyFailed ? 1 : 0;
}

}  // namespace cli
