// The six exports on a corpus of generated files, against values recorded
// before their key and loudness code was shared with the analysis engine:
// every loudness to the bit, every key code, return code, decoded sample and
// log message must stay as it was. A row that differs is printed in the
// table's own form, so a deliberate change is recorded by pasting it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "chord_synth.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "test_signals.h"
#include "tonalyx.h"

namespace {

using test_support::TempDir;

// What the exports say about one file. Messages of one call are joined.
struct Pinned {
  const char* name;
  // False in the rows for refused files, where the format fields and samplesHash are all zero as
  // well.
  bool decoded;
  std::uint32_t channels;
  std::uint32_t rate;
  std::uint32_t frames;
  std::uint64_t samplesHash;
  const char* decodeLog;
  // The float's bit pattern, so that the table holds it without rounding. 0xc3960000 is -300, the
  // value for a file without a reading, such as the silent one; 0x00000000 goes with files that
  // failed to decode.
  std::uint32_t loudnessBits;
  const char* loudnessLog;
  std::int32_t key;
  // Shows that the time limit takes effect: the 20 s programme has key 19 as a whole but 13 over
  // its first two seconds.
  std::int32_t keyOfFirstTwoSeconds;
  // Holds the messages of both detectKey calls, which is why a refused file has its message here
  // twice.
  const char* keyLog;
  std::int32_t encodeResult;
  std::uint64_t encodedHash;
  const char* encodeLog;
};

// FNV-1a over raw bytes: a change in any sample or encoded byte shows.
std::uint64_t fnv1a(const void* data, std::size_t size) {
  // Hashing zero bytes returns this starting value, not 0, so a decoded file without samples would
  // still differ from one that was never hashed.
  std::uint64_t hash = 14695981039346656037ull;
  // The bytes must be unsigned: a signed byte of 0x80 or more would be sign-extended and flip the
  // upper 56 bits of the hash too.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    // The XOR comes before the multiplication, which is what makes this the 1a variant; swapping
    // them changes each recorded hash. The product wraps modulo 2^64, which is well defined for
    // unsigned types.
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

// Adds no separator, as the recorded messages bring their own newline: two failing calls give
// "open wav error\nopen wav error\n". No messages give an empty string, which is how the table
// records a quiet call.
std::string joined(const std::vector<std::string>& messages) {
  std::string all;
  for (const auto& message : messages) {
    all += message;
  }
  return all;
}

// Turns text into a C++ string literal for a pasted row. Only the newline is escaped, so names and
// messages must contain no quote or backslash for the row to compile; those in the table have
// none.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The fixtures. Each writes its file into the folder; `name` is also the
// file name, whose extension chooses the decoder.
struct Fixture {
  const char* name;
  // Gets the full path of the file, not the folder. It may also create a directory, or nothing at
  // all for the missing files.
  std::function<void(const std::string& path)> write;
};

using Samples = std::vector<float>;

// The container follows from format alone, never from the path. That lets fixtures put WAV data
// under an .mp3 or .flac name, and AIFF data under .wav.
void wav(const std::string& path, const Samples& samples, int channels, int rate, int format) {
  test_support::writeSoundFile(path, samples, channels, rate, format);
}

// pitchClass counts semitones up from C: 0 is C, 3 E flat, 9 A. The fixture names spell out the
// same key, so the two must be changed together.
Samples chords(int pitchClass, bool minor, double seconds, int rate) {
  return key_signals::toFloat(key_signals::chordProgression({pitchClass, minor}, seconds, rate));
}

// Both channels carry the same signal, so averaging them gives the mono signal back: (x + x) / 2 =
// x.
Samples stereoChords(int pitchClass, bool minor, double seconds, int rate) {
  const auto mono = key_signals::chordProgression({pitchClass, minor}, seconds, rate);
  return key_signals::toStereo(mono, mono);
}

Samples clamped(Samples samples) {
  for (float& sample : samples) {
    // Limits to -1..1, so 1.8 becomes 1.0 and -1.8 becomes -1.0. fmin and fmax return the other
    // operand when one is NaN, so a NaN would come out as 1.0.
    sample = std::fmax(-1.0f, std::fmin(1.0f, sample));
  }
  return samples;
}

// The integer formats can't hold samples beyond full scale, float can. The fixture with overs is
// therefore stored as kFloat.
constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kPcm24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Builds the list anew on each call. Names must be unique, since they serve as file name and as
// key into kPinned, and the content must come out identical on each run, because the recorded
// hashes cover each sample. A new entry needs a row in kPinned.
std::vector<Fixture> corpus() {
  using loudness_test::toneSegments;
  using loudness_test::variedProgramme;
  return {
      {"tone-0.3s-48k-mono.wav",
       [](auto& p) {
         // Shorter than the 400 ms gating block of ITU-R BS.1770, yet it has a finite reading in
         // the table: 0xc1d03a9d is about -26.03.
         wav(p, toneSegments(48000, 1, {{-20, 0.3}}), 1, 48000, kPcm16);
       }},
      {"tone-0.05s-44k-mono.wav",
       [](auto& p) {
         // 0.05 s is 2205 frames, and here the table has 0xc3960000, the -300 of a file without a
         // reading. Together with the 0.3 s tone it pins both outcomes for very short files.
         wav(p, toneSegments(44100, 1, {{-20, 0.05}}), 1, 44100, kPcm16);
       }},
      {"tone-0.5s-48k-stereo.wav",
       [](auto& p) {
         wav(p, toneSegments(48000, 2, {{-23, 0.5}}), 2, 48000, kFloat);
       }},
      {"tone-1s-44k-stereo.wav",
       [](auto& p) {
         wav(p, toneSegments(44100, 2, {{-23, 1.0}}), 2, 44100, kPcm24);
       }},
      {"steps-7s-96k-stereo.wav",
       [](auto& p) {
         // Each pair is a level and its seconds, 2 + 2 + 1 + 2 = 7 s. The level drops by 48 from
         // the second segment to the third, so the gating has quiet blocks to leave out; the
         // recorded 0xc16b8a96 is about -14.72.
         wav(p, toneSegments(96000, 2, {{-30, 2}, {-12, 2}, {-60, 1}, {-20, 2}}), 2, 96000, kPcm24);
       }},
      {"silence-2s-44k-stereo.wav",
       [](auto& p) { wav(p, Samples(2 * 88200, 0.0f), 2, 44100, kPcm16); }},
      {"quiet-3s-48k-mono.wav",
       [](auto& p) {
         // Not silent, but under the absolute gate at -70 LUFS, so the loudness is recorded as
         // -300 while detectKey still names a key, 4. Real silence gives key 24.
         wav(p, toneSegments(48000, 1, {{-85, 3}}), 1, 48000, kFloat);
       }},
      {"programme-5.1-4s-48k.wav",
       [](auto& p) { wav(p, variedProgramme(48000, 6, 4.0, 7), 6, 48000, kFloat); }},
      {"programme-20s-44k-stereo.wav",
       [](auto& p) { wav(p, variedProgramme(44100, 2, 20.0, 3), 2, 44100, kPcm16); }},
      {"programme-3s-11025-mono.wav",
       [](auto& p) { wav(p, variedProgramme(11025, 1, 3.0, 5), 1, 11025, kPcm16); }},
      {"clipped-2s-44k-stereo.wav",
       [](auto& p) {
         // The samples are limited before writing, so the flat tops are in the file itself and
         // don't depend on how the writer treats overs. The reading lies above zero: 0x3fd478bf is
         // about +1.66.
         wav(p, clamped(test_support::sine(997, 1.8, 2.0, 44100, 2)), 2, 44100, kPcm16);
       }},
      {"overs-2s-48k-stereo-float.wav",
       [](auto& p) { wav(p, test_support::sine(440, 1.6, 2.0, 48000, 2), 2, 48000, kFloat); }},
      {"chords-c-major-6s-44k-stereo.wav",
       [](auto& p) { wav(p, stereoChords(0, false, 6.0, 44100), 2, 44100, kPcm16); }},
      {"chords-a-minor-5s-22k-mono.wav",
       [](auto& p) { wav(p, chords(9, true, 5.0, 22050), 1, 22050, kPcm16); }},
      {"chords-e-flat-major-4s-8k-mono.wav",
       [](auto& p) { wav(p, chords(3, false, 4.0, 8000), 1, 8000, kFloat); }},
      {"chords-f-sharp-minor-0.5s-48k-mono.wav",
       [](auto& p) { wav(p, chords(6, true, 0.5, 48000), 1, 48000, kPcm16); }},
      {"chords-g-major-3s-4000-mono.wav",
       [](auto& p) { wav(p, chords(7, false, 3.0, 4000), 1, 4000, kPcm16); }},
      {"aiff-chords-d-minor-3s-44k.wav",
       [](auto& p) {
         wav(p, chords(2, true, 3.0, 44100), 1, 44100, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
       }},
      {"chords-b-flat-major-6s-44k-stereo.mp3",
       [](auto& p) { test_support::writeMp3(p, stereoChords(10, false, 6.0, 44100), 2, 44100); }},
      {"chords-e-minor-5s-32k-mono.mp3",
       [](auto& p) { test_support::writeMp3(p, chords(4, true, 5.0, 32000), 1, 32000, 64); }},
      {"chords-a-major-3s-48k-mono-info.mp3",
       [](auto& p) {
         // The 128 has to be spelt out to reach the argument after it. This is the MP3 fixture
         // that asks for an info frame; 144000 frames go in and the row records 145152 decoded.
         test_support::writeMp3(p, chords(9, false, 3.0, 48000), 1, 48000, 128,
                                test_support::Mp3InfoFrame::With);
       }},
      {"tone-0.3s-48k-mono.mp3",
       [](auto& p) {
         // MP3 codes whole frames, here 1152 samples each, so more comes back than was written:
         // 14400 samples go in and the row has 16128, which is 14 * 1152. The WAV fixture of the
         // same tone keeps its 14400.
         test_support::writeMp3(p, toneSegments(48000, 1, {{-20, 0.3}}), 1, 48000);
       }},
      {"tone-0.5s-44k-stereo.mp3",
       [](auto& p) {
         test_support::writeMp3(p, toneSegments(44100, 2, {{-23, 0.5}}), 2, 44100);
       }},
      {"tone-1s-48k-stereo.mp3",
       [](auto& p) {
         test_support::writeMp3(p, toneSegments(48000, 2, {{-23, 1.0}}), 2, 48000);
       }},
      {"silence-1s-44k-mono.mp3",
       [](auto& p) { test_support::writeMp3(p, Samples(44100, 0.0f), 1, 44100); }},
      {"clipped-2s-44k-stereo.mp3",
       [](auto& p) {
         test_support::writeMp3(p, clamped(test_support::sine(997, 1.8, 2.0, 44100, 2)), 2, 44100);
       }},
      {"programme-10s-22k-stereo.mp3",
       [](auto& p) { test_support::writeMp3(p, variedProgramme(22050, 2, 10.0, 9), 2, 22050); }},
      // Files the exports refuse.
      {"empty.wav", [](auto& p) { test_support::writeFileBytes(p, ""); }},
      {"empty.mp3", [](auto& p) { test_support::writeFileBytes(p, ""); }},
      {"junk.mp3", [](auto& p) { test_support::writeFileBytes(p, std::string(5000, 'j')); }},
      {"junk.wav", [](auto& p) { test_support::writeFileBytes(p, std::string(5000, 'j')); }},
      {"wav-named.mp3", [](auto& p) { wav(p, chords(0, false, 1.0, 44100), 1, 44100, kPcm16); }},
      {"mp3-named.wav",
       [](auto& p) { test_support::writeMp3(p, chords(0, false, 1.0, 44100), 1, 44100); }},
      {"chords-c-major-1s-44k-mono.flac",
       [](auto& p) { wav(p, chords(0, false, 1.0, 44100), 1, 44100, kPcm16); }},
      {"folder.wav", [](auto& p) { std::filesystem::create_directory(p); }},
      {"missing.wav", [](auto&) {}},
      {"missing.mp3", [](auto&) {}},
  };
}

// What main recorded. Hashes of decoded samples are of their bytes; the
// encoded hash is of the rewritten file (0 when encodeAudio failed).
const Pinned kPinned[] = {
    // clang-format off
{"tone-0.3s-48k-mono.wav", true, 1u, 48000u, 14400u, 0x457416cd8f642445ull, "", 0xc1d03a9du, "", 4, 4, "", 1, 0x0000000000000000ull, "file not found\n"},
{"tone-0.05s-44k-mono.wav", true, 1u, 44100u, 2205u, 0x828b2bbf3afdeeccull, "", 0xc3960000u, "", 4, 4, "", 1, 0x0000000000000000ull, "file not found\n"},
{"tone-0.5s-48k-stereo.wav", true, 2u, 48000u, 24000u, 0xdca941a32685a9e5ull, "", 0xc1c4489au, "", 4, 4, "", 1, 0x0000000000000000ull, "file not found\n"},
{"tone-1s-44k-stereo.wav", true, 2u, 44100u, 44100u, 0x4747626558accdb5ull, "", 0xc1bd9a0cu, "", 4, 4, "", 1, 0x0000000000000000ull, "file not found\n"},
{"steps-7s-96k-stereo.wav", true, 2u, 96000u, 672000u, 0xe44811915ffb73a5ull, "", 0xc16b8a96u, "", 4, 4, "", 1, 0x0000000000000000ull, "file not found\n"},
{"silence-2s-44k-stereo.wav", true, 2u, 44100u, 88200u, 0x3a318232344a5825ull, "", 0xc3960000u, "", 24, 24, "", 1, 0x0000000000000000ull, "file not found\n"},
{"quiet-3s-48k-mono.wav", true, 1u, 48000u, 144000u, 0xe8287a9f4a1287a5ull, "", 0xc3960000u, "", 4, 4, "", 1, 0x0000000000000000ull, "file not found\n"},
{"programme-5.1-4s-48k.wav", true, 6u, 48000u, 192000u, 0xd1228ffd70c8db1eull, "", 0xc180c908u, "", 15, 14, "", 1, 0x0000000000000000ull, "file not found\n"},
{"programme-20s-44k-stereo.wav", true, 2u, 44100u, 882000u, 0xfb9c849a37401584ull, "", 0xc19fa50au, "", 19, 13, "", 0, 0x5e2c2a315d739159ull, ""},
{"programme-3s-11025-mono.wav", true, 1u, 11025u, 33075u, 0xf5736f2b8d53b7e8ull, "", 0xc20cfe81u, "", 19, 13, "", 0, 0x81fa414d2749b4efull, ""},
{"clipped-2s-44k-stereo.wav", true, 2u, 44100u, 88200u, 0x424e0608dd6439f5ull, "", 0x3fd478bfu, "", 4, 4, "", 1, 0x0000000000000000ull, "file not found\n"},
{"overs-2s-48k-stereo-float.wav", true, 2u, 48000u, 96000u, 0x1d84c174e4293df5ull, "", 0x4043d5f9u, "", 0, 0, "", 1, 0x0000000000000000ull, "file not found\n"},
{"chords-c-major-6s-44k-stereo.wav", true, 2u, 44100u, 264600u, 0xa5ec56c93f816dddull, "", 0xc1982d92u, "", 6, 16, "", 0, 0xd591ec7f3ff46f36ull, ""},
{"chords-a-minor-5s-22k-mono.wav", true, 1u, 22050u, 110250u, 0x986674d275eebdeeull, "", 0xc1ade7c4u, "", 1, 11, "", 0, 0x70d71bc9a65cec18ull, ""},
{"chords-e-flat-major-4s-8k-mono.wav", true, 1u, 8000u, 32000u, 0x9fa42d32e1065cedull, "", 0xc1af8383u, "", 12, 22, "", 1, 0x0000000000000000ull, "file not found\n"},
{"chords-f-sharp-minor-0.5s-48k-mono.wav", true, 1u, 48000u, 24000u, 0xbf23ad3b40f5aaf9ull, "", 0xc1a433b7u, "", 19, 19, "", 1, 0x0000000000000000ull, "file not found\n"},
{"chords-g-major-3s-4000-mono.wav", true, 1u, 4000u, 12000u, 0x78d81a62b1b0dbd3ull, "", 0xc1aee936u, "", -2, -2, "", 1, 0x0000000000000000ull, "file not found\n"},
{"aiff-chords-d-minor-3s-44k.wav", true, 1u, 44100u, 132300u, 0xdd354ff0787eaad8ull, "", 0xc1af7816u, "", 0, 21, "", 0, 0x3a7d891fb2fda173ull, ""},
{"chords-b-flat-major-6s-44k-stereo.mp3", true, 2u, 44100u, 266112u, 0x998b46b3aad0d159ull, "", 0xc198fc06u, "", 2, 12, "", 0, 0xf2c5e794e4f7430bull, ""},
{"chords-e-minor-5s-32k-mono.mp3", true, 1u, 32000u, 161280u, 0x4e2fa6c648817b01ull, "", 0xc1b2e179u, "", 15, 1, "", 0, 0xd481403cc53a1aedull, ""},
{"chords-a-major-3s-48k-mono-info.mp3", true, 1u, 48000u, 145152u, 0xae7e1eb37232f568ull, "", 0xc1b141adu, "", 14, 10, "", 0, 0x39686f87d51e5a51ull, ""},
{"tone-0.3s-48k-mono.mp3", true, 1u, 48000u, 16128u, 0x8f18db6342910dcdull, "", 0xc1d7c0c1u, "", 4, 4, "", 0, 0x30e0056bd22cdd5full, ""},
{"tone-0.5s-44k-stereo.mp3", true, 2u, 44100u, 24192u, 0xe6cf4c837b72e399ull, "", 0xc1ca5bf6u, "", 4, 4, "", 0, 0x396dbc6dbaaff21full, ""},
{"tone-1s-48k-stereo.mp3", true, 2u, 48000u, 49536u, 0xfb6c2c9e6d9c7995ull, "", 0xc1c1dfe9u, "", 4, 4, "", 0, 0xceb00c49b9e6c331ull, ""},
{"silence-1s-44k-mono.mp3", true, 1u, 44100u, 46080u, 0x96d63225ea926325ull, "", 0xc3960000u, "", 24, 24, "", 0, 0xdd4120ed61e8f670ull, ""},
{"clipped-2s-44k-stereo.mp3", true, 2u, 44100u, 89856u, 0x08eaf6f28ea2e2fdull, "", 0x3f8dd33du, "", 4, 4, "", 0, 0x4e1e6a010eb121c5ull, ""},
{"programme-10s-22k-stereo.mp3", true, 2u, 22050u, 221760u, 0x62bac65597aa2276ull, "", 0xc1882865u, "", 21, 13, "", 0, 0xeef3abecc4c74a5dull, ""},
{"empty.wav", false, 0u, 0u, 0u, 0x0000000000000000ull, "open wav error\n", 0x00000000u, "open wav error\n", -2, -2, "open wav error\nopen wav error\n", 1, 0x0000000000000000ull, "file not found\n"},
{"empty.mp3", false, 0u, 0u, 0u, 0x0000000000000000ull, "open mp3 error\n", 0x00000000u, "open mp3 error\n", -2, -2, "open mp3 error\nopen mp3 error\n", 1, 0x0000000000000000ull, "file not found\n"},
{"junk.mp3", false, 0u, 0u, 0u, 0x0000000000000000ull, "open mp3 error\n", 0x00000000u, "open mp3 error\n", -2, -2, "open mp3 error\nopen mp3 error\n", 1, 0x0000000000000000ull, "file not found\n"},
{"junk.wav", false, 0u, 0u, 0u, 0x0000000000000000ull, "open wav error\n", 0x00000000u, "open wav error\n", -2, -2, "open wav error\nopen wav error\n", 1, 0x0000000000000000ull, "file not found\n"},
{"wav-named.mp3", true, 1u, 11025u, 2304u, 0xf3fb6a6deb5af325ull, "", 0xc3960000u, "", 24, 24, "", 0, 0xdd4120ed61e8f670ull, ""},
{"mp3-named.wav", false, 0u, 0u, 0u, 0x0000000000000000ull, "open wav error\n", 0x00000000u, "open wav error\n", -2, -2, "open wav error\nopen wav error\n", 0, 0xa6867288dd129f38ull, ""},
{"chords-c-major-1s-44k-mono.flac", false, 0u, 0u, 0u, 0x0000000000000000ull, "", 0x00000000u, "", -2, -2, "", 0, 0xdd4120ed61e8f670ull, ""},
{"folder.wav", false, 0u, 0u, 0u, 0x0000000000000000ull, "open wav error\n", 0x00000000u, "open wav error\n", -2, -2, "open wav error\nopen wav error\n", 1, 0x0000000000000000ull, "file not found\n"},
{"missing.wav", false, 0u, 0u, 0u, 0x0000000000000000ull, "file not found\n", 0x00000000u, "file not found\n", -1, -1, "file not found\nfile not found\n", 1, 0x0000000000000000ull, "file not found\n"},
{"missing.mp3", false, 0u, 0u, 0u, 0x0000000000000000ull, "file not found\n", 0x00000000u, "file not found\n", -1, -1, "file not found\nfile not found\n", 1, 0x0000000000000000ull, "file not found\n"},
    // clang-format on
};

// Returns the first row with that name, or nullptr if there is none. The pointer refers to the
// constant table, so it stays valid for the whole run and nobody frees it. With std::string on the
// left, == compares the characters, not the addresses.
const Pinned* pinnedFor(const std::string& name) {
  for (const auto& row : kPinned) {
    if (name == row.name) {
      return &row;
    }
  }
  return nullptr;
}

// The measured counterpart of Pinned, with strings of its own because the captured messages are
// cleared between calls. The zero defaults matter: whatever a failed call leaves untouched must
// equal the zeros in the rows for refused files.
struct Measured {
  bool decoded = false;
  std::uint32_t channels = 0, rate = 0, frames = 0;
  std::uint64_t samplesHash = 0;
  std::string decodeLog;
  std::uint32_t loudnessBits = 0;
  std::string loudnessLog;
  std::int32_t key = 0, keyOfFirstTwoSeconds = 0;
  std::string keyLog;
  std::int32_t encodeResult = 0;
  std::uint64_t encodedHash = 0;
  std::string encodeLog;
};

// Runs the exports on one file, in a fixed order and with one log. The messages are read and then
// cleared after each stage, so each log field holds just what its own export sent; without the
// clears, a decode error would show up in the later fields too.
Measured measure(const TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  test_support::LogCapture log;
  Measured m;

  float* samples = decodeAudio(path.c_str(), &m.channels, &m.rate, &m.frames);
  m.decoded = samples != nullptr;
  if (samples != nullptr) {
    // Widening frames first makes the whole product size_t, so it can't wrap at 32 bits on a
    // 64-bit build. The largest fixture, the 20 s programme, has 882000 * 2 * 4 = 7056000 bytes.
    m.samplesHash = fnv1a(samples, std::size_t{m.frames} * m.channels * sizeof(float));
  }
  // Also called with the null pointer of a failed decode. The log is read afterwards, so a message
  // from freeAudio would count as part of decodeLog.
  freeAudio(samples);
  m.decodeLog = joined(log.messages());
  log.clear();

  m.loudnessBits = std::bit_cast<std::uint32_t>(intgLoudness(path.c_str()));
  m.loudnessLog = joined(log.messages());
  log.clear();

  m.key = detectKey(path.c_str(), 0);
  // The log isn't cleared between the two calls, so their messages are joined in this order.
  m.keyOfFirstTwoSeconds = detectKey(path.c_str(), 2);
  m.keyLog = joined(log.messages());
  log.clear();

  // The rewrite works on a copy, so the other exports see the original.
  const std::string copy = dir.file("rewritten-" + name);
  // A folder or a missing file isn't copied, so encodeAudio then gets a path where nothing exists;
  // their rows record 1 and "file not found\n". The copy keeps the extension, as the prefix goes
  // in front of the name.
  if (std::filesystem::is_regular_file(path)) {
    std::filesystem::copy_file(path, copy);
  }
  m.encodeResult = encodeAudio(copy.c_str());
  // The file is hashed only after a success; otherwise encodedHash keeps its 0, as in the rows
  // with result 1.
  if (m.encodeResult == 0) {
    const std::string bytes = test_support::readFileBytes(copy);
    m.encodedHash = fnv1a(bytes.data(), bytes.size());
  }
  m.encodeLog = joined(log.messages());
  return m;
}

// Writes the fields in the order Pinned declares them, since the table's rows are initialised by
// position. A field added to Pinned must be added here at the same place.
std::string asRow(const std::string& name, const Measured& m) {
  char numbers[512];
  // In %uu and %llxull the trailing letters are literal suffixes, so 48000 prints as 48000u. The
  // cast fits the argument to %llx on platforms where std::uint64_t is unsigned long.
  std::snprintf(numbers, sizeof numbers, "%s, %uu, %uu, %uu, 0x%016llxull",
                m.decoded ? "true" : "false", m.channels, m.rate, m.frames,
                static_cast<unsigned long long>(m.samplesHash));
  char loudness[64];
  std::snprintf(loudness, sizeof loudness, "0x%08xu", m.loudnessBits);
  char encoded[64];
  std::snprintf(encoded, sizeof encoded, "0x%016llxull",
                static_cast<unsigned long long>(m.encodedHash));
  std::string row = "{";
  for (const std::string& part :
       {quoted(name), std::string(numbers), quoted(m.decodeLog), std::string(loudness),
        quoted(m.loudnessLog), std::to_string(m.key), std::to_string(m.keyOfFirstTwoSeconds),
        quoted(m.keyLog), std::to_string(m.encodeResult), std::string(encoded)}) {
    // Each part but the last gets a separator; encodeLog is added after the loop so that the row
    // closes with "}," directly.
    row.append(part).append(", ");
  }
  return row.append(quoted(m.encodeLog)).append("},");
}

TEST(ExportsCorpus, GiveTheValuesCodesAndMessagesRecordedBefore) {
  TempDir dir;
  const auto fixtures = corpus();
  // All fixtures are written before the first is measured, so a problem in making the files shows
  // up before any comparison.
  for (const auto& fixture : fixtures) {
    fixture.write(dir.file(fixture.name));
  }
  std::string changedRows;
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const Measured m = measure(dir, fixture.name);
    const Pinned* pinned = pinnedFor(fixture.name);
    // A fixture without a row fails the test, but its measured row is still printed. That is how a
    // new fixture gets its line: add it to corpus, run the test, paste the row.
    if (pinned == nullptr) {
      ADD_FAILURE() << "no recorded values";
      changedRows += asRow(fixture.name, m) + "\n";
      continue;
    }
    const std::size_t failuresBefore = changedRows.size();
    // Reports a mismatch without ending the test and passes the result on, so one run lists each
    // differing value of each fixture.
    const auto check = [&](bool same, const char* what) {
      if (!same) {
        ADD_FAILURE() << what << " differs";
      }
      return same;
    };
    bool same = true;
    // &= always evaluates the call on its right, so later checks run even after one has failed.
    // With && the first difference would hide the rest.
    same &= check(m.decoded == pinned->decoded && m.channels == pinned->channels &&
                      m.rate == pinned->rate && m.frames == pinned->frames,
                  "decodeAudio's format");
    same &= check(m.samplesHash == pinned->samplesHash, "decodeAudio's samples");
    same &= check(m.decodeLog == pinned->decodeLog, "decodeAudio's messages");
    same &= check(m.loudnessBits == pinned->loudnessBits, "intgLoudness");
    same &= check(m.loudnessLog == pinned->loudnessLog, "intgLoudness's messages");
    same &= check(m.key == pinned->key && m.keyOfFirstTwoSeconds == pinned->keyOfFirstTwoSeconds,
                  "detectKey");
    same &= check(m.keyLog == pinned->keyLog, "detectKey's messages");
    same &= check(m.encodeResult == pinned->encodeResult && m.encodedHash == pinned->encodedHash,
                  "encodeAudio");
    same &= check(m.encodeLog == pinned->encodeLog, "encodeAudio's messages");
    if (!same && changedRows.size() == failuresBefore) {
      changedRows += asRow(fixture.name, m) + "\n";
    }
  }
  if (!changedRows.empty()) {
    // Printed once after the loop, so the rows of all changed fixtures stand together for pasting
    // into kPinned.
    std::printf("Rows as measured now:\n%s", changedRows.c_str());
  }
}

// The table must cover the corpus and nothing else, so that no fixture goes
// unchecked after a rename.
TEST(ExportsCorpus, TableNamesEveryFixtureOnce) {
  const auto fixtures = corpus();
  // The count and the lookup work together. A renamed fixture leaves the counts equal and fails
  // the lookup; a row left behind by a deleted fixture passes the lookup and fails the count. As
  // fixture names are unique, a duplicated row fails one or the other.
  ASSERT_EQ(std::size(kPinned), fixtures.size());
  for (const auto& fixture : fixtures) {
    EXPECT_NE(pinnedFor(fixture.name), nullptr) << fixture.name;
  }
}

}  // namespace
