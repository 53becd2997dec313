/*
 * Pins the text that goes into audio tags: loudness gains, peaks, tempo and musical key. Most
 * cases fill a cli::TrackTagValues, pass it to cli::tagFieldsFor with a container format and
 * compare the names and values of the fields that come back. The formatting functions and
 * cli::tagKeyText are also called directly with tables of inputs and exact strings. The tests
 * share no state, so a changed rounding rule, field name or field order shows up as a plain string
 * difference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tags/replay_gain.h"
#include "tags/tag_key_text.h"

namespace {

// The plain gain is the reference minus the loudness: -18 - (-10.48) = -7.52 dB. The Opus gain is
// measured from -23 instead and counted in steps of 1/256 dB: (-23 + 10.48) * 256 = -3205.12,
// written as -3205.
TEST(ReplayGainText, GainsPeaksAndOpusGainsInThePlayersFormats) {
  struct Case {
    double loudness;
    const char* gain;
    const char* opusGain;
  };
  // -18.004 rounds to the same plain gain as -18 but to a different Opus step, since 1/256 dB is
  // finer than two decimals. At 200 the Opus value would be -57088, so it is held at -32768, the
  // lowest signed 16-bit number; the plain gain is not clamped there.
  for (const Case c : {Case{-10.48, "-7.52 dB", "-3205"}, Case{-18.0, "0.00 dB", "-1280"},
                       Case{-18.004, "0.00 dB", "-1279"}, Case{-25.3, "7.30 dB", "589"},
                       Case{-23.0, "5.00 dB", "0"}, Case{200.0, "-218.00 dB", "-32768"}}) {
    SCOPED_TRACE(c.loudness);
    EXPECT_EQ(cli::formatGain(c.loudness), c.gain);
    EXPECT_EQ(cli::formatOpusGain(c.loudness), c.opusGain);
  }
  EXPECT_EQ(cli::formatPeak(0.98854712), "0.988547");
  EXPECT_EQ(cli::formatPeak(1.2), "1.200000");
  EXPECT_EQ(cli::formatReferenceLoudness(), "-18.00 LUFS");
}

// Returns the value of the first field with this name. A missing field gives "(none)", so the
// comparison fails with a readable text and needs no separate check that the field exists.
std::string valueOf(const std::vector<cli::TagField>& fields, const std::string& name) {
  for (const auto& field : fields) {
    if (field.name == name) {
      return field.value;
    }
  }
  return "(none)";
}

TEST(ReplayGainText, AnotherReferenceAndAPeakLimitMoveTheGains) {
  struct Case {
    double reference;
    std::optional<double> maxTruePeak;
    const char* trackGain;
    const char* albumGain;
    const char* opusTrackGain;
    const char* referenceText;
  };
  // A track at -20 LUFS peaking at 0.5 (-6.02 dBTP), its album at -16 LUFS
  // peaking at 0.25 (-12.04 dBTP).
  for (const Case c : {
           // The Opus gain follows the reference from 5 dB below it: with -14 the target is -19,
           // so a track at -20 gets 1 dB, or 256 steps.
           Case{-18.0, std::nullopt, "2.00 dB", "-2.00 dB", "-768", "-18.00 LUFS"},
           Case{-14.0, std::nullopt, "6.00 dB", "2.00 dB", "256", "-14.00 LUFS"},
           // -1 dBTP allows the track 5.02 dB and the album 11.04 dB.
           Case{-14.0, -1.0, "5.02 dB", "2.00 dB", "256", "-14.00 LUFS"},
           Case{-18.0, -10.0, "-3.98 dB", "-2.00 dB", "-1019", "-18.00 LUFS"},
       }) {
    // With a limit of -10 dBTP the track may rise by at most -10 + 6.02 = -3.98 dB, which replaces
    // its 2.00 dB. The Opus gain is held to the same room, -3.98 * 256, or about -1019. The album
    // has 2.04 dB of room, so its -2.00 dB stands.
    SCOPED_TRACE(c.reference);
    cli::TrackTagValues values;
    values.reference = c.reference;
    values.maxTruePeak = c.maxTruePeak;
    values.trackLoudness = -20.0;
    values.trackPeak = 0.5;
    values.albumLoudness = -16.0;
    values.albumPeak = 0.25;
    const auto fields = cli::tagFieldsFor(cli::TagFormat::Flac, values);
    EXPECT_EQ(valueOf(fields, "REPLAYGAIN_TRACK_GAIN"), c.trackGain);
    EXPECT_EQ(valueOf(fields, "REPLAYGAIN_ALBUM_GAIN"), c.albumGain);
    EXPECT_EQ(valueOf(fields, "REPLAYGAIN_REFERENCE_LOUDNESS"), c.referenceText);
    // The peaks stay what they are: only the gains are limited.
    EXPECT_EQ(valueOf(fields, "REPLAYGAIN_TRACK_PEAK"), "0.500000");
    const auto opus = cli::tagFieldsFor(cli::TagFormat::OggOpus, values);
    EXPECT_EQ(valueOf(opus, "R128_TRACK_GAIN"), c.opusTrackGain);
  }
}

TEST(ReplayGainText, FieldsDependOnTheFormatAndWhatIsKnown) {
  cli::TrackTagValues values;
  values.trackLoudness = -10.0;
  values.trackPeak = 0.5;
  values.key = "F#m";
  // Keeps the names in the order they were returned, so the comparisons below check the order of
  // the fields as well as their presence.
  const auto names = [](const std::vector<cli::TagField>& fields) {
    std::vector<std::string> result;
    for (const auto& field : fields) {
      result.push_back(field.name);
    }
    return result;
  };
  EXPECT_EQ(names(cli::tagFieldsFor(cli::TagFormat::Flac, values)),
            (std::vector<std::string>{"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                      "REPLAYGAIN_REFERENCE_LOUDNESS", "INITIALKEY"}));
  // Once the album values are known, their two fields come between the track's peak and the
  // reference.
  values.albumLoudness = -12.0;
  values.albumPeak = 0.7;
  EXPECT_EQ(names(cli::tagFieldsFor(cli::TagFormat::Mp3, values)),
            (std::vector<std::string>{"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                      "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK",
                                      "REPLAYGAIN_REFERENCE_LOUDNESS", "INITIALKEY"}));
  // The same values give Opus no peak and no reference field, just the two R128 gains and the key.
  EXPECT_EQ(names(cli::tagFieldsFor(cli::TagFormat::OggOpus, values)),
            (std::vector<std::string>{"R128_TRACK_GAIN", "R128_ALBUM_GAIN", "INITIALKEY"}));
  // Silence: no gain to write, and no key.
  cli::TrackTagValues silent;
  EXPECT_TRUE(cli::tagFieldsFor(cli::TagFormat::Wav, silent).empty());
}

TEST(TempoText, RoundedToWholeBeatsOrOneDecimalButWholeInMp4) {
  struct Case {
    double bpm;
    int decimals;
    cli::TagFormat format;
    const char* text;
  };
  for (const Case c :
       {Case{127.6, 0, cli::TagFormat::Mp3, "128"}, Case{127.4, 0, cli::TagFormat::Flac, "127"},
        Case{93.95, 1, cli::TagFormat::WavPack, "94.0"},
        Case{127.64, 1, cli::TagFormat::Asf, "127.6"},
        Case{127.64, 1, cli::TagFormat::Mp4, "128"}}) {
    // Loudness and key stay unset, so BPM must be the one field returned; the reference loudness
    // is not written without a gain. The size is asserted because fields[0] is read right after
    // it.
    cli::TrackTagValues values;
    values.bpm = c.bpm;
    values.bpmDecimals = c.decimals;
    // One decimal is kept even when it is zero, as in "94.0". Mp4 ignores the requested decimals:
    // 127.64 becomes "128" there and "127.6" in Asf.
    const auto fields = cli::tagFieldsFor(c.format, values);
    ASSERT_EQ(fields.size(), 1U) << c.bpm;
    EXPECT_EQ(fields[0].name, "BPM");
    EXPECT_EQ(fields[0].value, c.text) << c.bpm << " with " << c.decimals;
  }
  // No beat found: no field.
  cli::TrackTagValues none;
  none.bpm = 0.0;
  EXPECT_TRUE(cli::tagFieldsFor(cli::TagFormat::Flac, none).empty());
}

TEST(KeyNotation, EveryNotationOnKeysWithAndWithoutAccidentals) {
  struct Case {
    int code;
    const char* standard;
    const char* sharps;
    const char* camelot;
    const char* openKey;
  };
  // Codes: A is 0, each step of two is a semitone, odd codes are minor.
  for (const Case c : {Case{0, "A", "A", "11B", "4d"}, Case{1, "Am", "Am", "8A", "1m"},
                       Case{6, "C", "C", "8B", "1d"}, Case{19, "F#m", "F#m", "11A", "4m"},
                       Case{2, "Bb", "A#", "6B", "11d"}, Case{13, "Ebm", "D#m", "2A", "7m"},
                       Case{8, "Db", "C#", "3B", "8d"}, Case{23, "G#m", "G#m", "1A", "6m"}}) {
    // Code 19 is odd, so minor, and 18 / 2 = 9 semitones above A gives F#m. The standard names mix
    // flats and sharps (Ebm but G#m), while the sharps notation has no flats. An Open Key number
    // is the Camelot number plus 5, wrapped at 12: 11A becomes 4m.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(cli::tagKeyText(c.code, cli::KeyNotation::standard), c.standard);
    EXPECT_EQ(cli::tagKeyText(c.code, cli::KeyNotation::sharps), c.sharps);
    EXPECT_EQ(cli::tagKeyText(c.code, cli::KeyNotation::camelot), c.camelot);
    EXPECT_EQ(cli::tagKeyText(c.code, cli::KeyNotation::openkey), c.openKey);
  }
  // Twelve tonics in two modes use the codes 0 to 23, so 24 is the first one outside and gives an
  // empty text.
  EXPECT_EQ(cli::tagKeyText(24, cli::KeyNotation::standard), "");
}

}  // namespace
