#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

// JSON Lines as the tool writes and reads them: one object per line, string
// keys, values that are strings, numbers, true, false or null (and, read
// only, an object one level deep). Text that is not UTF-8 survives a round
// trip: each stray byte is written as one of the code points U+DC80..U+DCFF
// (as Python's "surrogateescape" decodes it) and read back as that byte.
namespace cli {

// A JSON string literal; `escaped` tells whether any byte was not UTF-8.
std::string jsonString(const std::string& text, bool* escaped = nullptr);

// Text safe to show in one table cell or terminal line: control characters
// and bytes that are not UTF-8 appear as escapes (\n, \t, \x1b, \xff), so
// that no name can break a row.
std::string printable(const std::string& text);

// The number of characters (code points) of UTF-8 text.
std::size_t displayWidth(const std::string& text);

// One object built member by member, written as one line.
class JsonObject {
 public:
  // A member whose value is already a JSON literal (a number, null, ...).
  JsonObject& literal(const std::string& name, const std::string& json);
  JsonObject& string(const std::string& name, const std::string& text, bool* escaped = nullptr);
  // The object, closed, with its line end.
  std::string line() const;
  // The object, closed, as a value of another object.
  std::string text() const;

 private:
  std::string text_;
};

// The members of one line's object: strings decoded to the bytes they stand
// for, other values as their literal text; a nested object is read and left
// out. Empty when the line is not such an object (a line cut short, say).
std::optional<std::map<std::string, std::string>> readJsonLine(const std::string& line);

}  // namespace cli
