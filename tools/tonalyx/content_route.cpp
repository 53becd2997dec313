/*
 * Tries the library's by-name opener first and turns to recognition by content only when that one
 * reports the file as unsupported; a separate test matches file names against a fixed set of
 * extensions.
 */
#include "content_route.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "decode/open_by_content.h"

namespace cli {
namespace {

bool endsWithIgnoringCase(const std::string& path, const std::string& suffix) {
  // A path must be longer than the suffix, which also keeps the subtraction below inside the
  // string: "a.wav" can match, ".wav" alone cannot.
  if (path.size() <= suffix.size()) {
    return false;
  }
  // Only the path's letters are lowered, so a suffix must be given in lower case.
  return std::equal(
      suffix.begin(), suffix.end(), path.end() - static_cast<long>(suffix.size()),
      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool isAudioFileName(const std::string& path) {
  static const std::array<const char*, 11> kExtensions = {
      ".wav", ".mp3", ".aif", ".aiff", ".aifc", ".w64", ".rf64", ".flac", ".ogg", ".oga", ".opus"};
  return std::any_of(kExtensions.begin(), kExtensions.end(),
                     [&](const char* extension) { return endsWithIgnoringCase(path, extension); });
}

tonalyx::OpenedAudio openForMeasuring(const std::string& path) {
  tonalyx::OpenedAudio audio = tonalyx::openAudioFile(path.c_str(), tonalyx::Mp3Samples::Float);
  if (audio.status != tonalyx::OpenStatus::unsupported) {
    return audio;
  }
  audio.reader = tonalyx::openReaderByContent(path.c_str()).reader;
  audio.status = audio.reader ? tonalyx::OpenStatus::opened : tonalyx::OpenStatus::failed;
  return audio;
}

}  // namespace cli
