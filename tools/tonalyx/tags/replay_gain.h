#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tags/tag_format.h"

namespace cli {

// The ReplayGain 2.0 reference level: gains bring a track to -18 LUFS.
constexpr double kReplayGainReference = -18.0;
// Opus files carry their gains relative to -23 LUFS in R128 fields.
constexpr double kOpusGainReference = -23.0;
// The key field's name; ID3v2 keeps it in its own TKEY frame.
constexpr const char* kKeyField = "INITIALKEY";
// The tempo field's name; ID3v2 keeps it in TBPM, MP4 in "tmpo", ASF in
// WM/BeatsPerMinute.
constexpr const char* kBpmField = "BPM";
// A tempo is written only when the beat stood out at least this clearly: a
// click track or a drum groove measures near 1, a beat-less piece near 0,
// and a guess under it is worse than no tag for a DJ who sorts by tempo.
constexpr double kMinBpmConfidence = 0.5;

// What is known about a track: loudness in LUFS, peaks linear (full scale
// 1.0), the key in the notation chosen for tags (empty: no key).
struct TrackTagValues {
  // The loudness gains bring a track to (--reference-lufs).
  double reference = kReplayGainReference;
  // A gain is lowered so that the peak it applies to, raised by the gain,
  // stays at or below this level in dBTP (--max-true-peak).
  std::optional<double> maxTruePeak;
  std::optional<double> trackLoudness;
  double trackPeak = 0.0;
  std::optional<double> albumLoudness;
  std::optional<double> albumPeak;
  std::string key;
  // Beats per minute, when a beat was found clearly enough to be written.
  std::optional<double> bpm;
  // Decimals of the tempo tag: 0 as DJ software expects, or 1. MP4's tempo
  // atom holds a whole number whatever this says.
  int bpmDecimals = 0;
};

struct TagField {
  std::string name;
  std::string value;
};

// The fields to write into a file of that format, in writing order. Gains
// appear only for measured loudness, album fields only with album values.
std::vector<TagField> tagFieldsFor(TagFormat format, const TrackTagValues& values);

// "-7.52 dB": the gain that brings `loudness` to the reference.
std::string formatGain(double loudness);
// The gain in dB that brings `loudness` to `reference`, lowered where needed
// so that `linearPeak` times the gain stays at or below `maxTruePeak` dBTP.
double limitedGain(double loudness, double reference, double linearPeak,
                   std::optional<double> maxTruePeak);
// "128" or, with one decimal, "127.9".
std::string formatBpm(double bpm, int decimals);
// "0.988547"
std::string formatPeak(double linearPeak);
// "-18.00 LUFS"
std::string formatReferenceLoudness();
// Opus R128 gain: the gain to -23 LUFS in 1/256 dB steps, as a whole number.
std::string formatOpusGain(double loudness);
// The same for gains in dB: "+7.52 dB"-style text with 2 decimals and unit,
// and R128 steps.
std::string formatGainDb(double gain);
std::string formatOpusGainDb(double gain);
std::string formatReferenceLoudness(double reference);

// The field names a file must carry to count as tagged.
std::vector<std::string> requiredFieldNames(TagFormat format);

}  // namespace cli
