/*
 * Loads an earlier run's JSON Lines into a set of path, size and modification time, then looks
 * files up in it. All three must be equal, so a file whose size or time has changed no longer
 * matches.
 */
#include "resume.h"

#include <cstdlib>
#include <fstream>

#include "json_lines.h"

namespace cli {

bool ResumeList::load(const std::string& jsonLinesPath, bool taggedOnly) {
  std::ifstream in(jsonLinesPath);
  if (!in) {
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const auto values = readJsonLine(line);
    if (!values || values->count("error") != 0 || values->count("file") == 0 ||
        values->count("size_bytes") == 0 || values->count("mtime_ns") == 0) {
      continue;
    }
    if (taggedOnly) {
      const auto status = values->find("status");
      if (status == values->end() || (status->second != "tagged" && status->second != "unchanged" &&
                                      status->second != "skipped")) {
        continue;
      }
    }
    done_.emplace(values->at("file"), std::strtoull(values->at("size_bytes").c_str(), nullptr, 10),
                  std::strtoll(values->at("mtime_ns").c_str(), nullptr, 10));
  }
  // Reaching the end of the file does not set bad(), but a read error does; entries gathered
  // before it stay in done_.
  return !in.bad();
}

bool ResumeList::alreadyDone(const std::string& path, const FileStamp& stamp) const {
  return done_.count({path, stamp.size, stamp.mtimeNs}) != 0;
}

}  // namespace cli
