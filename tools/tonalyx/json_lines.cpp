/*
 * Writes and reads objects of one line each. On the way out, text goes through a single escape
 * routine, where a UTF-8 check decides which bytes pass and which become escapes; JSON strings and
 * terminal text differ only in the target they give it. An object grows as unclosed text and gets
 * its closing brace when it is asked for. On the way in, a recursive parser moves one cursor over
 * the line, undoes those escapes and gives up on the whole line at the first mismatch.
 */
#include "json_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace cli {
namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
  // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
  // as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t value = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2 and the overlong
  // test below needs no case for two bytes.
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
  // Checked before any continuation byte is read; a sequence cut off by the end of the text counts
  // as invalid.
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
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

// Where the escapes go: into a JSON string, or onto a terminal.
enum class EscapeFor { json, terminal };

// The one escape routine: valid UTF-8 sequences pass, control characters
// and stray bytes become escapes of the target's kind.
std::string escaped(const std::string& text, EscapeFor target, bool* anyStrayByte) {
  const bool json = target == EscapeFor::json;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      // A stray byte is 0x80 or above, so in JSON it lands in U+DC80..U+DCFF. Encoded surrogates
      // fail the UTF-8 check as well and are escaped byte by byte, which keeps the mapping
      // reversible.
      out += hexEscape(json ? "\\udc%02x" : "\\x%02x", c);
      if (anyStrayByte != nullptr) {
        *anyStrayByte = true;
      }
      // Only one byte is passed over, because the next may begin a valid sequence.
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
    } else if (json && (c == '"' || c == '\\')) {
      // Terminal text keeps quotes and backslashes as they are, so it cannot be decoded back
      // unambiguously.
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += hexEscape(json ? "\\u%04x" : "\\x%02x", c);
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  return out;
}

// Shifts bind tighter than |, so 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads the objects JsonObject writes.
class LineParser {
 public:
  // Keeps a reference, so the text must outlive the parser.
  explicit LineParser(const std::string& text) : text_(text) {}

  // Parses from the cursor to the matching brace. When a key occurs twice, the later value wins.
  std::optional<std::map<std::string, std::string>> object(bool nested = false) {
    std::map<std::string, std::string> values;
    if (!take('{')) {
      return std::nullopt;
    }
    if (take('}')) {
      return values;
    }
    do {
      auto key = string();
      if (!key || !take(':')) {
        return std::nullopt;
      }
      if (!nested && peek() == '{') {
        // The inner object is parsed only to move the cursor past it; its members are dropped.
        if (!object(true)) {
          return std::nullopt;
        }
        // In a do-while loop this jumps to the condition, so the comma after the nested object is
        // still consumed.
        continue;
      }
      auto value = peek() == '"' ? string() : scalar();
      if (!value) {
        return std::nullopt;
      }
      values[*key] = *value;
    } while (take(','));
    if (!take('}')) {
      return std::nullopt;
    }
    return values;
  }

 private:
  // Moves the cursor past blanks but not past the character it returns; '\0' stands for the end of
  // the text.
  char peek() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
      ++pos_;
    }
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  bool take(char c) {
    if (peek() != c) {
      return false;
    }
    ++pos_;
    return true;
  }

  std::optional<std::string> scalar() {
    // Called for its side effect of skipping blanks, so that the value starts at its first
    // character.
    peek();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ' ') {
      ++pos_;
    }
    // No characters before the delimiter, as in {"a":}, is a failure and not an empty value.
    if (pos_ == start) {
      return std::nullopt;
    }
    return text_.substr(start, pos_ - start);
  }

  std::optional<std::uint32_t> hex4() {
    if (pos_ + 4 > text_.size()) {
      return std::nullopt;
    }
    char* end = nullptr;
    const std::string digits = text_.substr(pos_, 4);
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    // All four characters must be consumed: "12g4" stops after two and fails, leaving the cursor
    // where it was.
    if (end != digits.c_str() + 4) {
      return std::nullopt;
    }
    pos_ += 4;
    return static_cast<std::uint32_t>(value);
  }

  // After "\u": one code point, a surrogate pair, or an escaped stray byte.
  bool unicodeEscape(std::string& out) {
    auto code = hex4();
    if (!code) {
      return false;
    }
    if (*code >= 0xDC80 && *code <= 0xDCFF) {
      // Reverses the stray byte escape: 0xDCFF becomes the byte 0xFF.
      out += static_cast<char>(*code - 0xDC00);
    } else if (*code >= 0xD800 && *code <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
      pos_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        return false;
      }
      // Ten bits come from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
    } else {
      appendUtf8(out, *code);
    }
    return true;
  }

  // Succeeds only at a closing quote, which is how a line cut inside a string is noticed.
  std::optional<std::string> string() {
    if (!take('"')) {
      return std::nullopt;
    }
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') {
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) {
        return std::nullopt;
      }
      const char escape = text_[pos_++];
      if (escape == 'u') {
        if (!unicodeEscape(out)) {
          return std::nullopt;
        }
        continue;
      }
      // The two tables are matched by index, so they must keep the same order and length.
      static constexpr std::string_view kFrom = "ntrbf";
      static constexpr std::string_view kTo = "\n\t\r\b\f";
      const std::size_t simple = kFrom.find(escape);
      out += simple != std::string_view::npos ? kTo[simple] : escape;  // \" \\ \/
    }
    return std::nullopt;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The flag is only ever set to true, so the caller must initialise it and may gather several
// strings in one.
std::string jsonString(const std::string& text, bool* escapedBytes) {
  std::string literal(1, '"');
  literal += escaped(text, EscapeFor::json, escapedBytes);
  literal += '"';
  return literal;
}

std::string printable(const std::string& text) {
  return escaped(text, EscapeFor::terminal, nullptr);
}

std::size_t displayWidth(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx; counting the others counts each sequence once, so
  // the two bytes of "é" add one.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

JsonObject& JsonObject::literal(const std::string& name, const std::string& json) {
  // Empty text_ means no member yet and brings the opening brace; later members bring a comma. The
  // value is appended unchecked.
  text_ += (text_.empty() ? "{" : ", ") + jsonString(name) + ": " + json;
  return *this;
}

JsonObject& JsonObject::string(const std::string& name, const std::string& text, bool* escaped) {
  return literal(name, jsonString(text, escaped));
}

std::string JsonObject::line() const { return text() + "\n"; }

// The brace goes on a copy, so members can still be added afterwards; an object without members
// gives {}.
std::string JsonObject::text() const { return (text_.empty() ? "{" : text_) + "}"; }

std::optional<std::map<std::string, std::string>> readJsonLine(const std::string& line) {
  return LineParser(line).object();
}

}  // namespace cli
