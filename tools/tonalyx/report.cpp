#include "report.h"

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return 0;
  }
  return length;
}

std::string hexEscape(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string jsonString(const std::string& text, bool* escaped) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      out += hexEscape("\\udc%02x", c);
      if (escaped != nullptr) {
        *escaped = true;
      }
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += hexEscape("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  return out + "\"";
}

std::string jsonLine(const FileReport& report) {
  bool escaped = false;
  std::string line = "{\"file\": " + jsonString(report.path, &escaped);
  if (escaped) {
    line += ", \"file_surrogateescape\": true";
  }
  if (report.stamp) {
    line += ", \"size_bytes\": " + std::to_string(report.stamp->size) +
            ", \"mtime_ns\": " + std::to_string(report.stamp->mtimeNs);
  }
  if (!report.error.empty()) {
    line += ", \"error\": " + jsonString(report.error);
  } else {
    for (const Field& field : report.fields) {
      line += ", " + jsonString(field.name) + ": " + field.json;
    }
  }
  return line + "}\n";
}

std::string printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      out += hexEscape("\\x%02x", c);
      ++i;
    } else if (length > 1) {
      out.append(text, i, length);
      i += length;
    } else {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c < 0x20 || c == 0x7F) {
        out += hexEscape("\\x%02x", c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
    }
  }
  return out;
}

std::size_t displayWidth(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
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

Field nullField(std::string name, std::string text) {
  return {std::move(name), std::move(text), "null"};
}

TableWriter::TableWriter(std::FILE* out, std::vector<std::string> columns, std::size_t fileWidth)
    : out_(out), columns_(std::move(columns)) {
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
  if (!report.error.empty()) {
    values.push_back("error: " + printable(report.error));
  } else {
    for (const std::string& column : columns_) {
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
      line += std::string(widths_[i] > width ? widths_[i] - width + 2 : 2, ' ');
    }
  }
  return line + "\n";
}

}  // namespace cli
