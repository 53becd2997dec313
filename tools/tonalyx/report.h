#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// One measured value: how the table shows it and its JSON literal.
struct Field {
  std::string name;
  std::string text;
  std::string json;
};

// Everything found out about one file; a non-empty error means it failed.
struct FileReport {
  std::string path;
  std::vector<Field> fields;
  std::string error;
};

Field textField(std::string name, std::string value);
Field numberField(std::string name, double value, int decimals, const std::string& unit = "");
Field integerField(std::string name, long long value);
Field nullField(std::string name, std::string text);

// A plain table, one row per file, columns in order of first appearance.
void printTable(std::FILE* out, const std::vector<FileReport>& reports);

// A JSON array with one object per file.
void printJson(std::FILE* out, const std::vector<FileReport>& reports);

std::string jsonString(const std::string& text);

}  // namespace cli
