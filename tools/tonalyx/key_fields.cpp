/*
 * Turns a key code into report fields: 0 to 23 name a key, 24 gives null names but keeps the code,
 * and others become an error.
 */
#include "key_fields.h"

namespace cli {

void addKeyFields(FileReport& report, std::int32_t code, KeyNotation notation) {
  if (code == 24) {
    report.fields.push_back(nullField("key", "silence"));
    report.fields.push_back(nullField("camelot", "-"));
    report.fields.push_back(integerField("key_code", code));
  } else if (code >= 0 && code < 24) {
    report.fields.push_back(textField("key", keyName(code, notation)));
    report.fields.push_back(textField("camelot", camelotCode(code)));
    report.fields.push_back(integerField("key_code", code));
  } else if (report.error.empty()) {
    // An error already set is kept.
    report.error = "key cannot be analysed";
  }
}

}  // namespace cli
