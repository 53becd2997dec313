#include "reencode.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tonalyx.h"
#include "tonalyx/analysis.h"

namespace cli {
namespace {

// What encodeAudio logs on the calling thread, so that its failure can be
// told apart; the callback stays installed, other threads may be encoding.
thread_local std::string lastMessage;

void keepMessage(const char* message) {
  lastMessage = message;
  if (!lastMessage.empty() && lastMessage.back() == '\n') {
    lastMessage.pop_back();
  }
}

// Why a file encodeAudio could not read as MP3 was refused: the analysis
// library's reason when it cannot read the file either, damaged audio for an
// MP3 it reads, and otherwise another format.
Failure failureOfUnreadMp3(const std::string& path) {
  tlx_result* format = nullptr;
  const tlx_status status = tlx_probe_file(path.c_str(), &format);
  const bool mp3 = status == TLX_OK && std::strcmp(tlx_result_codec(format), "mp3") == 0;
  tlx_result_free(format);
  if (status != TLX_OK) {
    return Failure::of(status);
  }
  return mp3 ? Failure::of(TLX_DAMAGED) : Failure{Reason::notMp3};
}

// encodeAudio's failures, from the messages it documents.
Failure failureOfEncoding(const std::string& path, const std::string& message) {
  if (message == "encoding failed") {
    // The encoder's output buffer holds 2 MiB, which is what fills it.
    return Failure{Reason::tooLongToEncode};
  }
  if (message == "file not found") {
    return failureOfUnreadMp3(path);
  }
  return Failure{Reason::encoderFailed, 0, message};
}

}  // namespace

void reencode(FileReport& report) {
  lastMessage.clear();
  setLogCallback(&keepMessage);
  if (encodeAudio(report.path.c_str()) != 0) {
    report.error = failureOfEncoding(report.path, lastMessage);
    return;
  }
  struct stat status {};
  if (::stat(report.path.c_str(), &status) == 0) {
    report.fields.push_back(integerField("bytes", static_cast<long long>(status.st_size)));
  }
  report.fields.push_back(textField("result", "rewritten"));
}

}  // namespace cli
