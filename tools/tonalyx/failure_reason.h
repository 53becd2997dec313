#pragma once

#include <string>
#include <utility>

#include "tonalyx/analysis.h"

namespace cli {

// Why a file failed, as a value; its text is made only where it is shown.
enum class Reason {
  none,
  unreadable,            // the analysis library's status says why (`code`)
  interrupted,           // Ctrl-C or SIGTERM stopped the work on the file
  keyNotAnalysable,      // decoded, but the key finder cannot take it
  tooLongToEncode,       // the re-encoded audio would not fit its 2 MiB buffer
  notMp3,                // encode: a file that is not MP3
  encoderFailed,         // encode: the encoder or the rewrite failed (`detail`)
  system,                // the file system said no (`code`: an errno value)
  changedWhileMeasured,  // tag: the path led to another file, or the file
                         // changed, between the start and end of measuring
  described,             // `detail` is the whole text (failures of writing tags)
};

struct Failure {
  Reason reason = Reason::none;
  int code = 0;
  std::string detail;

  Failure() = default;
  Failure(Reason why, int value = 0, std::string more = {})
      : reason(why), code(value), detail(std::move(more)) {}

  // `message` is the library's fuller text where it has one
  // (tlx_last_error_message: "unsupported codec: mpegh_3d_audio").
  static Failure of(tlx_status status, std::string message = {}) {
    return {Reason::unreadable, static_cast<int>(status), std::move(message)};
  }

  bool failed() const { return reason != Reason::none; }
  bool operator==(Reason other) const { return reason == other; }

  // The text the user reads: for an unreadable file the library's own
  // message ("file not found", "unsupported codec: wmavoice", ...), so the tool and every
  // other host of the library say the same thing for the same file.
  std::string text() const;
};

// Why `path` cannot be analysed, from the file system and its headers:
// the library's status for it, or none when it opens.
Failure failureOfFile(const std::string& path);

// Why a file that failed cannot be read, as text: failureOfFile's, or
// "not audio" when the file opens (followed by `libraryMessage` in
// parentheses, when there is one).
std::string failureReason(const std::string& path, const std::string& libraryMessage);

// The system's text for an errno value in the tool's spelling, lower case:
// "no space left on device", "file too large", "input/output error".
std::string systemErrorText(int error);

}  // namespace cli
