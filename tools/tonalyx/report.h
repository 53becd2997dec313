#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "failure_reason.h"
#include "json_lines.h"

namespace cli {

// One measured value: how the table shows it and its JSON literal (empty
// for a value shown in the table only).
struct Field {
  std::string name;
  std::string text;
  std::string json;
};

Field textField(std::string name, std::string value);
Field numberField(std::string name, double value, int decimals, const std::string& unit = "");
Field integerField(std::string name, long long value);
Field nullField(std::string name, std::string text);

// Identifies one version of a file, so that a later run can tell whether an
// earlier result still holds.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
};

// Which file a path led to, and which version of it: the tag writer checks
// that the file it is about to rewrite is the one that was measured.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The numbers behind a file's report that the album and tag passes use.
struct TrackLevels {
  // Integrated loudness (LUFS), when a block was measured.
  std::optional<double> integratedLoudness;
  // 0..23, 24 for silence.
  std::optional<std::int32_t> keyCode;
  // Linear, full scale 1.0.
  double samplePeak = 0.0;
  double truePeak = 0.0;
  // Power of every 400 ms gating block, for gating an album together.
  std::vector<double> gatingBlockPowers;
};

// Everything found out about one file; it failed when `error` is set.
struct FileReport {
  std::string path;
  std::vector<Field> fields;
  Failure error;
  std::optional<FileStamp> stamp;
  // Filled by the measurements that know them; not printed.
  TrackLevels levels;
  // The file measured, when measured for tagging; not printed.
  std::optional<FileIdentity> measured;
};

// One JSON object on one line: file, the size and modification time when
// known, then the fields, or the error. "file_surrogateescape": true marks a
// name whose bytes were not all UTF-8.
std::string jsonLine(const FileReport& report);

// A table printed row by row as files finish: the columns and the width of
// the file column are fixed in advance.
class TableWriter {
 public:
  TableWriter(std::FILE* out, std::vector<std::string> columns, std::size_t fileWidth);
  void header();
  void row(const FileReport& report);

 private:
  std::string cells(const std::vector<std::string>& values) const;

  std::FILE* out_;
  std::vector<std::string> columns_;
  std::vector<std::size_t> widths_;
};

}  // namespace cli
