#include "report.h"

#include <algorithm>
#include <cstdio>

namespace cli {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

Field textField(std::string name, std::string value) {
  std::string json = jsonString(value);
  return {std::move(name), std::move(value), std::move(json)};
}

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

Field nullField(std::string name, std::string text) { return {std::move(name), std::move(text), "null"}; }

void printTable(std::FILE* out, const std::vector<FileReport>& reports) {
  std::vector<std::string> columns;
  for (const auto& report : reports) {
    for (const auto& field : report.fields) {
      if (std::find(columns.begin(), columns.end(), field.name) == columns.end()) {
        columns.push_back(field.name);
      }
    }
  }
  // Cells: the file, then one per column; a failed file shows its error.
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"file"});
  rows.back().insert(rows.back().end(), columns.begin(), columns.end());
  for (const auto& report : reports) {
    std::vector<std::string> row = {report.path};
    if (!report.error.empty()) {
      row.push_back("error: " + report.error);
    } else {
      for (const auto& column : columns) {
        const auto field = std::find_if(report.fields.begin(), report.fields.end(),
                                        [&](const Field& f) { return f.name == column; });
        row.push_back(field == report.fields.end() ? "-" : field->text);
      }
    }
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> widths(columns.size() + 1, 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      // An error spans the rest of the row, so it does not widen a column.
      const bool isError = i == 1 && row[i].rfind("error: ", 0) == 0;
      if (!isError) widths[i] = std::max(widths[i], row[i].size());
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - std::min(widths[i], row[i].size()) + 2, ' ');
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

void printJson(std::FILE* out, const std::vector<FileReport>& reports) {
  std::fprintf(out, "[");
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const auto& report = reports[r];
    std::fprintf(out, "%s\n  {\"file\": %s", r == 0 ? "" : ",", jsonString(report.path).c_str());
    if (!report.error.empty()) {
      std::fprintf(out, ", \"error\": %s", jsonString(report.error).c_str());
    } else {
      for (const auto& field : report.fields) {
        std::fprintf(out, ", %s: %s", jsonString(field.name).c_str(), field.json.c_str());
      }
    }
    std::fprintf(out, "}");
  }
  std::fprintf(out, "%s]\n", reports.empty() ? "" : "\n");
}

}  // namespace cli
