#include "measurements.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "key_names.h"
#include "library_messages.h"
#include "tonalyx.h"

namespace cli {
namespace {

struct FreeAudio {
  void operator()(float* samples) const { freeAudio(samples); }
};

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What the library said, or a fallback when it said nothing.
std::string failure(LibraryMessages& messages, const std::string& fallback) {
  std::string said = messages.take();
  return said.empty() ? fallback : said;
}

bool checkSupported(FileReport& report) {
  if (!hasAudioExtension(report.path)) {
    struct stat status {};
    report.error = ::stat(report.path.c_str(), &status) != 0
                       ? "file not found"
                       : "not a .wav or .mp3 file";
    return false;
  }
  return true;
}

}  // namespace

bool hasAudioExtension(const std::string& path) {
  const std::string name = lowered(path);
  const auto endsWith = [&](const char* suffix) {
    const std::string s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0 &&
           name[name.size() - s.size() - 1] != '/';
  };
  return endsWith(".wav") || endsWith(".mp3");
}

void measureInfo(FileReport& report) {
  if (!report.error.empty() || !checkSupported(report)) return;
  LibraryMessages messages;
  uint32_t channels = 0, sampleRate = 0, frames = 0;
  std::unique_ptr<float[], FreeAudio> samples(
      decodeAudio(report.path.c_str(), &channels, &sampleRate, &frames));
  if (!samples) {
    report.error = failure(messages, "cannot be decoded");
    return;
  }
  float peak = 0.0f;
  const std::size_t count = static_cast<std::size_t>(frames) * channels;
  for (std::size_t i = 0; i < count; ++i) {
    peak = std::max(peak, std::fabs(samples[i]));
  }
  report.fields.push_back(integerField("channels", channels));
  report.fields.push_back(integerField("sample_rate", sampleRate));
  report.fields.push_back(integerField("frames", frames));
  report.fields.push_back(numberField("duration_s", sampleRate ? double(frames) / sampleRate : 0.0, 2, "s"));
  if (peak > 0.0f) {
    report.fields.push_back(numberField("peak_dbfs", 20.0 * std::log10(peak), 2, "dBFS"));
  } else {
    report.fields.push_back(nullField("peak_dbfs", "silent"));
  }
}

void measureLoudness(FileReport& report) {
  if (!report.error.empty() || !checkSupported(report)) return;
  LibraryMessages messages;
  const float lufs = intgLoudness(report.path.c_str());
  const std::string said = messages.take();
  // 0.0 is also the failure value; with a supported name, only a message
  // tells the two apart.
  if (lufs == 0.0f && !said.empty()) {
    report.error = said;
  } else if (lufs <= -300.0f) {
    report.fields.push_back(nullField("loudness_lufs", "no signal"));
  } else {
    report.fields.push_back(numberField("loudness_lufs", lufs, 1, "LUFS"));
  }
}

void measureKey(FileReport& report, std::uint32_t maxSeconds) {
  if (!report.error.empty() || !checkSupported(report)) return;
  LibraryMessages messages;
  const std::int32_t code = detectKey(report.path.c_str(), maxSeconds);
  if (code == -1) {
    report.error = failure(messages, "file not found");
  } else if (code < 0 || code > 24) {
    report.error = failure(messages, "cannot be decoded or analysed");
  } else if (code == 24) {
    report.fields.push_back(nullField("key", "silence"));
    report.fields.push_back(nullField("camelot", "-"));
  } else {
    report.fields.push_back(textField("key", keyName(code)));
    report.fields.push_back(textField("camelot", camelotCode(code)));
  }
}

void reencode(FileReport& report) {
  if (!report.error.empty()) return;
  LibraryMessages messages;
  if (encodeAudio(report.path.c_str()) != 0) {
    report.error = failure(messages, "cannot be re-encoded");
    return;
  }
  struct stat status {};
  if (::stat(report.path.c_str(), &status) == 0) {
    report.fields.push_back(integerField("bytes", static_cast<long long>(status.st_size)));
  }
  report.fields.push_back(textField("result", "rewritten"));
}

}  // namespace cli
