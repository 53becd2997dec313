/*
 * Measures one file through the analysis library and turns the result into report fields. The
 * options become a mask of measures before the decode; afterwards one helper per group appends its
 * fields, and the order of those calls is the order of the fields. Some helpers also keep raw
 * values in the report's levels, apart from the rounded fields. Many values that cannot be given
 * become null fields with a short word in their place, while failures are stored in the report's
 * error.
 */
#include "file_analysis.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "tonalyx/analysis.h"

namespace cli {
namespace {

// Frees the settings on each way out of the analysis, including the early returns.
struct OptionsDeleter {
  void operator()(tlx_options* options) const { tlx_options_free(options); }
};
struct ResultDeleter {
  void operator()(tlx_result* result) const { tlx_result_free(result); }
};
using ResultPtr = std::unique_ptr<tlx_result, ResultDeleter>;

// Builds the mask that decides what the decode computes. Peaks are asked for only together with
// loudness, because the level fields are added only from within the loudness helper. Codec and
// tags need no measure of their own.
unsigned measuresFor(const AnalysisOptions& options) {
  unsigned measures = 0;
  if (options.info) {
    measures |= TLX_MEASURE_SAMPLE_PEAK;
  }
  if (options.loudness) {
    measures |= TLX_MEASURE_LOUDNESS;
    if (options.levels) {
      measures |= TLX_MEASURE_PEAKS;
    }
  }
  if (options.key) {
    measures |= TLX_MEASURE_KEY;
  }
  if (options.tempo) {
    measures |= TLX_MEASURE_TEMPO;
  }
  return measures;
}

// A measure the library gives as "present and value", or nothing.
template <typename Getter>
std::optional<double> measured(const tlx_result* result, Getter getter) {
  // The getter returns nonzero when it has filled in the value; otherwise the initial 0.0 is
  // dropped, so a missing measure cannot pass for a measured zero.
  double value = 0.0;
  return getter(result, &value) != 0 ? std::optional(value) : std::nullopt;
}

// Converts an amplitude, not a power, hence the factor 20: 0.5 gives about -6.02. The argument
// must be above zero, as zero would give minus infinity.
double decibels(double linear) { return 20.0 * std::log10(linear); }

void addInfoFields(const tlx_result* result, FileReport& report) {
  const std::uint32_t rate = tlx_result_sample_rate(result);
  report.fields.push_back(integerField("channels", tlx_result_channels(result)));
  report.fields.push_back(integerField("sample_rate", rate));
  report.fields.push_back(
      integerField("frames", static_cast<long long>(tlx_result_frames(result))));
  report.fields.push_back(numberField("duration_s", tlx_result_duration_seconds(result), 2, "s"));
  // The sample peak is a float's magnitude; its decibels are taken in
  // single precision, as the library's exports' samples would give them.
  const auto peak = static_cast<float>(measured(result, tlx_result_sample_peak).value_or(0.0));
  // Zero has no decibel value. A peak the library did not give was replaced by 0.0 above and so
  // also reads as "silent".
  if (peak > 0.0f) {
    report.fields.push_back(numberField("peak_dbfs", 20.0 * std::log10(peak), 2, "dBFS"));
  } else {
    report.fields.push_back(nullField("peak_dbfs", "silent"));
  }
}

Field loudnessField(const char* name, std::optional<double> lufs) {
  return lufs ? numberField(name, *lufs, 2, "LUFS") : nullField(name, "-");
}

// Adds the peaks both as linear values and, for the true peak, in decibels. Absent peaks and an
// absent loudness range count as 0.0, while absent momentary or short-term loudness becomes a null
// field.
void addLevelFields(const tlx_result* result, FileReport& report) {
  const double samplePeak = measured(result, tlx_result_sample_peak).value_or(0.0);
  const double truePeak = measured(result, tlx_result_true_peak).value_or(0.0);
  report.fields.push_back(numberField("sample_peak", samplePeak, 6));
  report.fields.push_back(numberField("true_peak", truePeak, 6));
  report.fields.push_back(truePeak > 0.0
                              ? numberField("true_peak_dbtp", decibels(truePeak), 2, "dBTP")
                              : nullField("true_peak_dbtp", "silent"));
  report.fields.push_back(
      loudnessField("max_momentary_lufs", measured(result, tlx_result_max_momentary_loudness)));
  report.fields.push_back(
      loudnessField("max_short_term_lufs", measured(result, tlx_result_max_short_term_loudness)));
  report.fields.push_back(numberField(
      "loudness_range_lu", measured(result, tlx_result_loudness_range).value_or(0.0), 2, "LU"));
  // The levels keep the linear, unrounded peaks rather than the decibels shown.
  report.levels.samplePeak = samplePeak;
  report.levels.truePeak = truePeak;
}

// Distinguishes two reasons for having no loudness. Without gating blocks the rate is
// unmeasurable, and the function returns before adding any peaks or levels. With blocks but no
// integrated value there was no signal, and the level fields are still added.
void addLoudnessFields(const tlx_result* result, bool levels, FileReport& report) {
  const double* powers = nullptr;
  std::size_t count = 0;
  if (tlx_result_gating_blocks(result, &powers, &count) == 0) {
    report.fields.push_back(nullField("loudness_lufs", "unmeasurable rate"));
    return;
  }
  const std::optional<double> lufs = measured(result, tlx_result_integrated_loudness);
  if (lufs) {
    report.fields.push_back(numberField("loudness_lufs", *lufs, 1, "LUFS"));
    report.levels.integratedLoudness = *lufs;
  } else {
    report.fields.push_back(nullField("loudness_lufs", "no signal"));
  }
  if (levels) {
    addLevelFields(result, report);
    // The powers belong to the library's result, which is freed when the analysis returns, so they
    // are copied into the report.
    report.levels.gatingBlockPowers.assign(powers, powers + count);
  }
}

void addKeyFields(const tlx_result* result, KeyNotation notation, FileReport& report) {
  int code = 0;
  if (tlx_result_key(result, &code, nullptr) == 0) {
    // Marks the whole file as failed, but fields already added stay, and the caller still goes on
    // to tempo and tags.
    report.error = Failure{Reason::keyNotAnalysable};
    return;
  }
  // Code 24 is the library's answer for silence and has no key name to look up. It is still
  // reported as key_code and kept in the levels.
  if (code == 24) {
    report.fields.push_back(nullField("key", "silence"));
    report.fields.push_back(nullField("camelot", "-"));
  } else {
    report.fields.push_back(textField("key", keyName(code, notation)));
    report.fields.push_back(textField("camelot", camelotCode(code)));
  }
  report.fields.push_back(integerField("key_code", code));
  report.levels.keyCode = code;
}

void addTempoFields(const tlx_result* result, FileReport& report) {
  double bpm = 0.0;
  double confidence = 0.0;
  if (tlx_result_bpm(result, &bpm, &confidence) == 0) {
    // A rate too low for the tempo.
    report.fields.push_back(nullField("bpm", "-"));
    report.fields.push_back(nullField("bpm_confidence", "-"));
    return;
  }
  // The library gives 0 BPM where it finds no beat at all (silence, under 4 s).
  report.fields.push_back(bpm > 0.0 ? numberField("bpm", bpm, 1) : nullField("bpm", "-"));
  // The confidence is shown even when the tempo above is null because no beat was found.
  report.fields.push_back(numberField("bpm_confidence", confidence, 2));
}

void addCodecField(const tlx_result* result, FileReport& report) {
  const std::string codec = tlx_result_codec(result);
  report.fields.push_back(codec.empty() ? nullField("codec", "-") : textField("codec", codec));
}

// The JSON names of the tags the library reads, in the order written.
struct TagName {
  tlx_tag tag;
  const char* name;
};
constexpr TagName kTagNames[] = {
    {TLX_TAG_TITLE, "title"},
    {TLX_TAG_ARTIST, "artist"},
    {TLX_TAG_ALBUM, "album"},
    {TLX_TAG_ALBUM_ARTIST, "album_artist"},
    {TLX_TAG_TRACK_NUMBER, "track"},
    {TLX_TAG_DISC_NUMBER, "disc"},
    {TLX_TAG_YEAR, "year"},
    {TLX_TAG_REPLAYGAIN_TRACK_GAIN, "replaygain_track_gain"},
    {TLX_TAG_REPLAYGAIN_TRACK_PEAK, "replaygain_track_peak"},
    {TLX_TAG_REPLAYGAIN_ALBUM_GAIN, "replaygain_album_gain"},
    {TLX_TAG_REPLAYGAIN_ALBUM_PEAK, "replaygain_album_peak"},
    {TLX_TAG_KEY, "key"},
    {TLX_TAG_BPM, "bpm"},
};

// The tags present, as one JSON object (text as the file holds it), and the
// title, artist and album as table cells.
void addTagFields(const tlx_result* result, FileReport& report) {
  JsonObject tags;
  std::vector<Field> shown;
  // Absent tags are left out of the JSON object, but title, artist and album get a table cell
  // either way. A file with only an artist X gives one JSON entry and the cells "-", "X" and "-".
  for (const TagName& tag : kTagNames) {
    const char* value = tlx_result_tag(result, tag.tag);
    if (value != nullptr) {
      tags.string(tag.name, value);
    }
    if (tag.tag == TLX_TAG_TITLE || tag.tag == TLX_TAG_ARTIST || tag.tag == TLX_TAG_ALBUM) {
      // Table cells only (no JSON): the JSON line has them in "tags".
      shown.push_back(Field{tag.name, value != nullptr ? value : "-", {}});
    }
  }
  report.fields.push_back(Field{"tags", {}, tags.text()});
  report.fields.insert(report.fields.end(), shown.begin(), shown.end());
}

// Callback for the library's cancel check; the untyped pointer must be the atomic flag that was
// registered with it, and nonzero means stop.
int stopRequested(void* stop) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace

FileReport analyzeFile(const std::string& path, const AnalysisOptions& options,
                       const std::atomic<bool>& stop) {
  FileReport report{path, {}, {}, {}, {}, {}};
  const std::unique_ptr<tlx_options, OptionsDeleter> settings(tlx_options_new());
  if (!settings) {
    report.error = Failure::of(TLX_OUT_OF_MEMORY);
    return report;
  }
  tlx_options_set_measures(settings.get(), measuresFor(options));
  tlx_options_set_key_max_seconds(settings.get(), options.maxSeconds);
  tlx_options_set_read_tags(settings.get(), options.tags ? 1 : 0);
  // An unset range leaves the library's default in place. A range it refuses ends the work here,
  // before the file is decoded.
  if (options.bpmRange && tlx_options_set_bpm_range(settings.get(), options.bpmRange->min,
                                                    options.bpmRange->max) != TLX_OK) {
    report.error = Failure::of(TLX_INVALID_ARGUMENT);
    return report;
  }
  // The library only reads the flag.
  tlx_options_set_cancel(settings.get(), &stopRequested,
                         const_cast<std::atomic<bool>*>(&stop));  // NOLINT

  tlx_result* raw = nullptr;
  const tlx_status status = tlx_analyze_file(path.c_str(), settings.get(), &raw);
  // Ownership is taken before the status is looked at, so the result is freed on the failure paths
  // too.
  const ResultPtr result(raw);
  // Cancellation is tested ahead of the general failure so that a stopped run is reported as
  // interrupted, not as an unreadable file.
  if (status == TLX_CANCELLED) {
    report.error = Failure{Reason::interrupted};
    return report;
  }
  if (status != TLX_OK) {
    report.error = Failure::of(status, tlx_last_error_message());
    return report;
  }
  if (options.info) {
    addInfoFields(result.get(), report);
  }
  if (options.codec) {
    addCodecField(result.get(), report);
  }
  if (options.loudness) {
    addLoudnessFields(result.get(), options.levels, report);
  }
  if (options.key) {
    addKeyFields(result.get(), options.notation, report);
  }
  if (options.tempo) {
    addTempoFields(result.get(), report);
  }
  if (options.tags) {
    addTagFields(result.get(), report);
  }
  return report;
}

}  // namespace cli
