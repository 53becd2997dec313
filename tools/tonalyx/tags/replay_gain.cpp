#include "tags/replay_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace cli {
namespace {

std::string formatFixed(double value, int decimals, const char* unit) {
  // Rounding to the printed precision first keeps "-0.00" out.
  const double scale = std::pow(10.0, decimals);
  double rounded = std::round(value * scale) / scale;
  if (rounded == 0.0) {
    rounded = 0.0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, rounded, unit);
  return text;
}

}  // namespace

std::string formatGain(double loudness) {
  return formatFixed(kReplayGainReference - loudness, 2, " dB");
}

std::string formatPeak(double linearPeak) { return formatFixed(linearPeak, 6, ""); }

std::string formatReferenceLoudness() { return formatFixed(kReplayGainReference, 2, " LUFS"); }

std::string formatOpusGain(double loudness) {
  constexpr double kLimit = std::numeric_limits<std::int16_t>::max();
  const double steps = std::round((kOpusGainReference - loudness) * 256.0);
  return std::to_string(static_cast<long>(std::clamp(steps, -kLimit - 1.0, kLimit)));
}

std::vector<TagField> tagFieldsFor(TagFormat format, const TrackTagValues& values) {
  std::vector<TagField> fields;
  if (format == TagFormat::OggOpus) {
    if (values.trackLoudness) {
      fields.push_back({"R128_TRACK_GAIN", formatOpusGain(*values.trackLoudness)});
    }
    if (values.albumLoudness) {
      fields.push_back({"R128_ALBUM_GAIN", formatOpusGain(*values.albumLoudness)});
    }
  } else {
    if (values.trackLoudness) {
      fields.push_back({"REPLAYGAIN_TRACK_GAIN", formatGain(*values.trackLoudness)});
      fields.push_back({"REPLAYGAIN_TRACK_PEAK", formatPeak(values.trackPeak)});
    }
    if (values.albumLoudness && values.albumPeak) {
      fields.push_back({"REPLAYGAIN_ALBUM_GAIN", formatGain(*values.albumLoudness)});
      fields.push_back({"REPLAYGAIN_ALBUM_PEAK", formatPeak(*values.albumPeak)});
    }
    if (values.trackLoudness) {
      fields.push_back({"REPLAYGAIN_REFERENCE_LOUDNESS", formatReferenceLoudness()});
    }
  }
  if (!values.key.empty()) {
    fields.push_back({kKeyField, values.key});
  }
  return fields;
}

std::vector<std::string> requiredFieldNames(TagFormat format) {
  if (format == TagFormat::OggOpus) {
    return {"R128_TRACK_GAIN", kKeyField};
  }
  return {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", kKeyField};
}

}  // namespace cli
