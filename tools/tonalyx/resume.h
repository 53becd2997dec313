#pragma once

#include <set>
#include <string>
#include <tuple>

#include "report.h"

namespace cli {

// The files an earlier `--json` run measured without error, each with the
// size and modification time it had then.
class ResumeList {
 public:
  // Reads JSON Lines as the tool writes them; lines that are not such
  // objects (a line cut short by an interruption, say) are ignored. With
  // `taggedOnly`, so are lines of files that no tag run wrote or found
  // tagged (analyze's lines, failed writes): a file measured is not a file
  // tagged. False when the file cannot be read.
  bool load(const std::string& jsonLinesPath, bool taggedOnly = false);

  // True when `path` was measured in exactly this version.
  bool alreadyDone(const std::string& path, const FileStamp& stamp) const;

 private:
  std::set<std::tuple<std::string, std::uint64_t, std::int64_t>> done_;
};

}  // namespace cli
