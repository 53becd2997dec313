#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "track_levels.h"

namespace cli {

// One measured value: how the table shows it and its JSON literal.
struct Field {
  std::string name;
  std::string text;
  std::string json;
};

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

// Everything found out about one file; a non-empty error means it failed.
struct FileReport {
  std::string path;
  std::vector<Field> fields;
  std::string error;
  std::optional<FileStamp> stamp;
  // Filled by the measurements that know them; not printed.
  TrackLevels levels;
  // The file measured, when measured for tagging; not printed.
  std::optional<FileIdentity> measured;
};

Field textField(std::string name, std::string value);
Field numberField(std::string name, double value, int decimals, const std::string& unit = "");
Field integerField(std::string name, long long value);
Field nullField(std::string name, std::string text);

// A JSON string literal. Bytes that are not UTF-8 become the code points
// U+DC80..U+DCFF (one per byte, as Python's "surrogateescape" decodes them),
// so that the original bytes can be restored; `escaped` tells whether any were.
std::string jsonString(const std::string& text, bool* escaped = nullptr);

// One JSON object on one line: file, the size and modification time when
// known, then the fields, or the error. "file_surrogateescape": true marks a
// name whose bytes were not all UTF-8.
std::string jsonLine(const FileReport& report);

// Text safe to show in one table cell: control characters and bytes that
// are not UTF-8 appear as escapes (\n, \t, \x1b, \xff), so that no name can
// break a row.
std::string printable(const std::string& text);

// The number of characters (code points) of UTF-8 text.
std::size_t displayWidth(const std::string& text);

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
