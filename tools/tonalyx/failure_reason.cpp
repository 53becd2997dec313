/*
 * Turns failures into the text a user reads, and probes a file to find out why it failed. A
 * probe's status and message are kept in a Failure, and text() words them later. Errno values are
 * worded separately, by systemErrorText.
 */
#include "failure_reason.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace cli {

std::string Failure::text() const {
  switch (reason) {
    case Reason::none:
      return {};
    case Reason::unreadable:
      // The stored message is the fuller one; the status's general text stands in when it is
      // empty.
      return detail.empty() ? tlx_status_message(static_cast<tlx_status>(code)) : detail;
    case Reason::interrupted:
      return "interrupted";
    case Reason::keyNotAnalysable:
      return "key cannot be analysed";
    case Reason::tooLongToEncode:
      // The new file's buffer holds 2 MiB, which is what fills it.
      return "the kept audio does not fit 2 MiB at 32 kbit/s (about 524 s); file unchanged";
    case Reason::notMp3:
      return "not an MP3 file";
    case Reason::encoderFailed:
      return detail.empty() ? "cannot be re-encoded" : detail;
    case Reason::system:
      return systemErrorText(code);
    case Reason::changedWhileMeasured:
      return "the file changed while it was measured";
    case Reason::described:
      return detail;
  }
  // Reached for a value outside the enumerators, which a cast could produce.
  return detail;
}

Failure failureOfFile(const std::string& path) {
  tlx_result* format = nullptr;
  const tlx_status status = tlx_probe_file(path.c_str(), &format);
  tlx_result_free(format);
  return status == TLX_OK ? Failure{} : Failure::of(status, tlx_last_error_message());
}

std::string failureReason(const std::string& path, const std::string& libraryMessage) {
  const Failure failure = failureOfFile(path);
  if (failure.failed()) {
    return failure.text();
  }
  // The probe found no fault although the file failed, so the general text leads and the library's
  // message follows in parentheses.
  const std::string notAudio = tlx_status_message(TLX_NOT_AUDIO);
  return libraryMessage.empty() ? notAudio : notAudio + " (" + libraryMessage + ")";
}

std::string systemErrorText(int error) {
  // strerrordesc_np, unlike strerror, is safe on any thread.
  const char* description = ::strerrordesc_np(error);
  // An unknown number has no description: 9999 becomes "error 9999".
  std::string text = description != nullptr ? description : "error " + std::to_string(error);
  // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace cli
