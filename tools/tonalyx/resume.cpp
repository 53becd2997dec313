#include "resume.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace cli {
namespace {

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

// Reads the objects jsonLine() writes: string keys, and values that are
// strings, numbers, true, false or null, or (one level deep, as the tag
// command's "tags") such an object, which is read and then left out. Strings
// are decoded to the bytes they stand for (U+DC80..U+DCFF back to single
// bytes).
class LineParser {
 public:
  explicit LineParser(const std::string& text) : text_(text) {}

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
        if (!object(true)) {
          return std::nullopt;
        }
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
    peek();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ' ') {
      ++pos_;
    }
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
    if (end != digits.c_str() + 4) {
      return std::nullopt;
    }
    pos_ += 4;
    return static_cast<std::uint32_t>(value);
  }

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
      switch (escape) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          auto code = hex4();
          if (!code) {
            return std::nullopt;
          }
          if (*code >= 0xDC80 && *code <= 0xDCFF) {
            out += static_cast<char>(*code - 0xDC00);  // an escaped byte
          } else if (*code >= 0xD800 && *code <= 0xDBFF && text_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
              return std::nullopt;
            }
            appendUtf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
          } else {
            appendUtf8(out, *code);
          }
          break;
        }
        default:
          out += escape;  // \" \\ \/
      }
    }
    return std::nullopt;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool ResumeList::load(const std::string& jsonLinesPath, bool taggedOnly) {
  std::ifstream in(jsonLinesPath);
  if (!in) {
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const auto values = LineParser(line).object();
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
  return !in.bad();
}

bool ResumeList::alreadyDone(const std::string& path, const FileStamp& stamp) const {
  return done_.count({path, stamp.size, stamp.mtimeNs}) != 0;
}

}  // namespace cli
