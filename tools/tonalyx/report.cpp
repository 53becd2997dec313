/*
 * Turns a file's report into output, either a JSON object on one line or a row of a text table.
 * The field builders prepare both forms of a value up front, so the JSON writer copies each
 * literal as it stands and the table looks fields up by column name. A failed report shows its
 * error in place of its fields in both outputs.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>

namespace cli {

Field textField(std::string name, std::string value) {
  // Built first, because value is moved from on the next line.
  std::string json = jsonString(value);
  return {std::move(name), std::move(value), std::move(json)};
}

// The text is rounded for reading while the JSON keeps nine significant digits: -14.23456 with 2
// decimals and "LUFS" gives "-14.23 LUFS" and -14.23456.
Field numberField(std::string name, double value, int decimals, const std::string& unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  char json[64];
  std::snprintf(json, sizeof json, "%.*g", 9, value);
  return {std::move(name), std::string(text) + (unit.empty() ? "" : " " + unit), json};
}

Field integerField(std::string name, long long value) {
  return {std::move(name), std::to_string(value), std::to_string(value)};
}

Field nullField(std::string name, std::string text) {
  return {std::move(name), std::move(text), "null"};
}

std::string jsonLine(const FileReport& report) {
  JsonObject line;
  bool escaped = false;
  line.string("file", report.path, &escaped);
  if (escaped) {
    line.literal("file_surrogateescape", "true");
  }
  if (report.stamp) {
    line.literal("size_bytes", std::to_string(report.stamp->size));
    line.literal("mtime_ns", std::to_string(report.stamp->mtimeNs));
  }
  if (report.error.failed()) {
    line.string("error", report.error.text());
  } else {
    for (const Field& field : report.fields) {
      if (!field.json.empty()) {
        line.literal(field.name, field.json);
      }
    }
  }
  return line.line();
}

TableWriter::TableWriter(std::FILE* out, std::vector<std::string> columns, std::size_t fileWidth)
    : out_(out), columns_(std::move(columns)) {
  // widths_ holds one entry more than columns_, since index 0 is the file column; 4 is the length
  // of its heading.
  widths_.push_back(std::max<std::size_t>(fileWidth, 4));
  for (const std::string& column : columns_) {
    // Wide enough for the column's name and its usual values.
    widths_.push_back(std::max<std::size_t>(column.size(), column == "key" ? 9 : 12));
  }
}

void TableWriter::header() {
  std::vector<std::string> names = {"file"};
  names.insert(names.end(), columns_.begin(), columns_.end());
  std::fputs(cells(names).c_str(), out_);
  std::fflush(out_);
}

void TableWriter::row(const FileReport& report) {
  std::vector<std::string> values = {printable(report.path)};
  if (report.error.failed()) {
    values.push_back("error: " + printable(report.error.text()));
  } else {
    for (const std::string& column : columns_) {
      // A column with no matching field shows "-", so later cells stay under their headings.
      const auto field = std::find_if(report.fields.begin(), report.fields.end(),
                                      [&](const Field& f) { return f.name == column; });
      values.push_back(field == report.fields.end() ? "-" : printable(field->text));
    }
  }
  std::fputs(cells(values).c_str(), out_);
  std::fflush(out_);
}

std::string TableWriter::cells(const std::vector<std::string>& values) const {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    line += values[i];
    if (i + 1 < values.size()) {
      const std::size_t width = displayWidth(values[i]);
      // Pads to the column width plus a gap of two: 5 characters in a 12 wide column get 9 spaces.
      // A wider value still gets two and pushes the rest of its row right.
      line += std::string(widths_[i] > width ? widths_[i] - width + 2 : 2, ' ');
    }
  }
  return line + "\n";
}

}  // namespace cli
