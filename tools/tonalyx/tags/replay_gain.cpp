/*
 * Works out gains from measured loudness and formats them, with peaks, key and tempo, as tag
 * fields. tagFieldsFor chooses the field names and units for a format and takes its gains from
 * limitedGain, which lowers them where a peak would pass the limit. Opus gains become whole
 * numbers of steps; the other numbers go through formatFixed.
 */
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
  // At 2 decimals -0.004 rounds to -0.0, which equals 0.0 but would print its sign; the assignment
  // drops it.
  if (rounded == 0.0) {
    rounded = 0.0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, rounded, unit);
  return text;
}

}  // namespace

std::string formatGain(double loudness) { return formatGainDb(kReplayGainReference - loudness); }

std::string formatGainDb(double gain) { return formatFixed(gain, 2, " dB"); }

// At loudness -20 and reference -14 the gain is 6 dB. A peak of 0.5 is about -6.02 dB, so a limit
// of -1 allows 5.02 dB, and that is returned. A peak of zero has no logarithm and sets no limit.
double limitedGain(double loudness, double reference, double linearPeak,
                   std::optional<double> maxTruePeak) {
  const double gain = reference - loudness;
  if (!maxTruePeak || linearPeak <= 0.0) {
    return gain;
  }
  return std::min(gain, *maxTruePeak - 20.0 * std::log10(linearPeak));
}

std::string formatBpm(double bpm, int decimals) { return formatFixed(bpm, decimals, ""); }

std::string formatPeak(double linearPeak) { return formatFixed(linearPeak, 6, ""); }

std::string formatReferenceLoudness() { return formatReferenceLoudness(kReplayGainReference); }

std::string formatReferenceLoudness(double reference) { return formatFixed(reference, 2, " LUFS"); }

std::string formatOpusGain(double loudness) {
  return formatOpusGainDb(kOpusGainReference - loudness);
}

// A gain of 7.52 dB is 1925.12 steps, written as "1925". Clamping to the 16-bit range comes before
// the conversion to long.
std::string formatOpusGainDb(double gain) {
  constexpr double kLimit = std::numeric_limits<std::int16_t>::max();
  const double steps = std::round(gain * 256.0);
  return std::to_string(static_cast<long>(std::clamp(steps, -kLimit - 1.0, kLimit)));
}

std::vector<TagField> tagFieldsFor(TagFormat format, const TrackTagValues& values) {
  // Opus gains count from -23 LUFS where ReplayGain counts from -18: another
  // reference moves both by the same amount, so every format plays alike.
  const double opusReference = values.reference + (kOpusGainReference - kReplayGainReference);
  const auto trackGain = [&](double reference) {
    return limitedGain(*values.trackLoudness, reference, values.trackPeak, values.maxTruePeak);
  };
  const auto albumGain = [&](double reference) {
    // A missing album peak becomes 0, which limitedGain takes as no limit. Only the Opus branch
    // can get here without one, as the other asks for both values first.
    return limitedGain(*values.albumLoudness, reference, values.albumPeak.value_or(0.0),
                       values.maxTruePeak);
  };
  std::vector<TagField> fields;
  if (format == TagFormat::OggOpus) {
    if (values.trackLoudness) {
      fields.push_back({"R128_TRACK_GAIN", formatOpusGainDb(trackGain(opusReference))});
    }
    if (values.albumLoudness) {
      fields.push_back({"R128_ALBUM_GAIN", formatOpusGainDb(albumGain(opusReference))});
    }
  } else {
    if (values.trackLoudness) {
      fields.push_back({"REPLAYGAIN_TRACK_GAIN", formatGainDb(trackGain(values.reference))});
      fields.push_back({"REPLAYGAIN_TRACK_PEAK", formatPeak(values.trackPeak)});
    }
    if (values.albumLoudness && values.albumPeak) {
      fields.push_back({"REPLAYGAIN_ALBUM_GAIN", formatGainDb(albumGain(values.reference))});
      fields.push_back({"REPLAYGAIN_ALBUM_PEAK", formatPeak(*values.albumPeak)});
    }
    if (values.trackLoudness) {
      fields.push_back(
          {"REPLAYGAIN_REFERENCE_LOUDNESS", formatReferenceLoudness(values.reference)});
    }
  }
  if (!values.key.empty()) {
    fields.push_back({kKeyField, values.key});
  }
  // MP4 gets no decimals whatever bpmDecimals says, so 127.9 is written as "128".
  if (values.bpm && *values.bpm > 0.0) {
    fields.push_back(
        {kBpmField, formatBpm(*values.bpm, format == TagFormat::Mp4 ? 0 : values.bpmDecimals)});
  }
  return fields;
}

// Tempo isn't required, because tagFieldsFor leaves it out when no beat was found; asking for it
// would make such a file look untagged forever.
std::vector<std::string> requiredFieldNames(TagFormat format) {
  if (format == TagFormat::OggOpus) {
    return {"R128_TRACK_GAIN", kKeyField};
  }
  return {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", kKeyField};
}

}  // namespace cli
