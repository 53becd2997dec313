#include "measurements.h"

#include <sys/stat.h>

#include "library_messages.h"
#include "tonalyx.h"

namespace cli {
void reencode(FileReport& report) {
  LibraryMessages messages;
  if (encodeAudio(report.path.c_str()) != 0) {
    const std::string said = messages.take();
    if (said == "encoding failed") {
      // The new file's buffer holds 2 MiB, which is what fills it.
      report.error = "the kept audio does not fit 2 MiB at 32 kbit/s (about 524 s); file unchanged";
    } else if (said == "file not found") {
      // encodeAudio says so for anything it cannot read as MP3.
      struct stat status {};
      report.error =
          ::stat(report.path.c_str(), &status) != 0 ? "file not found" : "not an MP3 file";
    } else {
      report.error = said.empty() ? "cannot be re-encoded" : said;
    }
    return;
  }
  struct stat status {};
  if (::stat(report.path.c_str(), &status) == 0) {
    report.fields.push_back(integerField("bytes", static_cast<long long>(status.st_size)));
  }
  report.fields.push_back(textField("result", "rewritten"));
}

}  // namespace cli
