/*
 * Generates small audio files for tag tests and reads them back as samples. A table entry's format
 * selects the writer, its name separates variants that share a format, and its encoder says
 * whether an outside program has to be present. Formats with an encoder pass through a temporary
 * WAV, and the others are written directly. Decoding picks its reader from the path's suffix
 * alone, so a file must keep its fixture's extension.
 */
#include "tag_fixtures.h"

#include <sndfile.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "audio_fixtures.h"
#include "ffmpeg_fixtures.h"
#include "ogg_fixtures.h"
#include "temp_dir.h"

namespace tag_test {
namespace {

// Packs the value into four big-endian bytes of seven bits each, the size form ID3v2.4 uses. 200
// becomes 00 00 01 48: the low seven bits give 0x48 and the remaining 1 moves up a byte. Bits
// above the 28th are dropped.
std::string syncSafe(std::size_t value) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0x7F);
    value >>= 7;
  }
  return bytes;
}

// Lets unique_ptr own the handle, so it is closed on every exit. unique_ptr skips the deleter for
// null, so a failed open never reaches sf_close.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

bool readByFfmpeg(const std::string& path) {
  // These cover the extensions in ffmpegTagFixtures. One added there but not here would be sent to
  // libsndfile.
  for (const char* extension : {".m4a", ".wv", ".wma", ".mpc"}) {
    if (path.ends_with(extension)) {
      return true;
    }
  }
  return false;
}

// Encodes a short tone through the fixture's encoder, from a WAV beside
// `path` that is removed afterwards.
void encodeTone(const TagFixture& fixture, const std::string& path,
                const std::vector<std::string>& codecOptions) {
  const std::string wav = path + ".source.wav";
  test_support::writeSoundFile(wav, test_support::sine(440.0, 0.3, 0.1, 44100), 1, 44100,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // This branch ignores codecOptions, so the Musepack caller passes an empty list.
  if (fixture.encoder == "mpcenc") {
    ffmpeg_fixtures::encodeMusepack(wav, path);
  } else {
    // No encoder tag: the fixtures carry no tag before the test's.
    std::vector<std::string> options = {"-fflags", "+bitexact", "-map_metadata", "-1"};
    options.insert(options.end(), codecOptions.begin(), codecOptions.end());
    ffmpeg_fixtures::encode(wav, path, options);
  }
  std::remove(wav.c_str());
}

}  // namespace

// The encoder stays empty here, which makes available() true without looking for a program.
std::vector<TagFixture> tagFixtures() {
  return {
      {"mp3", "mp3", cli::TagFormat::Mp3},       {"mp3_missing_footer", "mp3", cli::TagFormat::Mp3},
      {"flac", "flac", cli::TagFormat::Flac},    {"ogg", "ogg", cli::TagFormat::OggVorbis},
      {"opus", "opus", cli::TagFormat::OggOpus}, {"wav", "wav", cli::TagFormat::Wav},
      {"aiff", "aiff", cli::TagFormat::Aiff}};
}

// aac and alac share a format and extension; writeFixture tells them apart by name.
std::vector<TagFixture> ffmpegTagFixtures() {
  return {{"aac", "m4a", cli::TagFormat::Mp4, "ffmpeg"},
          {"alac", "m4a", cli::TagFormat::Mp4, "ffmpeg"},
          {"wavpack", "wv", cli::TagFormat::WavPack, "ffmpeg"},
          {"wma", "wma", cli::TagFormat::Asf, "ffmpeg"},
          {"musepack", "mpc", cli::TagFormat::Musepack, "mpcenc"}};
}

bool available(const TagFixture& fixture) {
  return fixture.encoder.empty() || ffmpeg_fixtures::available(fixture.encoder);
}

std::string id3WithMissingFooter(const std::string& title) {
  // The leading byte 3 is the frame's text encoding, UTF-8, and counts towards the frame size.
  // "First light" gives 12 bytes of text and a 22-byte frame. The tag size written in the header
  // is that 22, leaving out the 10-byte header itself.
  const std::string text = std::string(1, '\3') + title;
  const std::string frame = "TIT2" + syncSafe(text.size()) + std::string(2, '\0') + text;
  // Version 2.4.0, flags: footer present (0x10).
  return "ID3" + std::string{'\4', '\0', '\x10'} + syncSafe(frame.size()) + frame;
}

void writeFixture(const TagFixture& fixture, const std::string& path) {
  using test_support::sine;
  // Each case that writes a file returns, so only a format without a writer reaches the throw at
  // the end.
  switch (fixture.format) {
    case cli::TagFormat::Mp3: {
      test_support::writeMp3(path, sine(440.0, 0.3, 0.2, 44100), 1, 44100, 64);
      if (fixture.name == "mp3_missing_footer") {
        // The audio is read back before the path is overwritten, then rewritten behind the tag.
        const std::string audio = test_support::readFileBytes(path);
        test_support::writeFileBytes(path, id3WithMissingFooter("First light") + audio);
      }
      return;
    }
    case cli::TagFormat::Flac:
      test_support::writeSoundFile(path, sine(440.0, 0.3, 0.1, 44100), 1, 44100,
                                   SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
      return;
    case cli::TagFormat::OggVorbis:
      test_support::writeSoundFile(path, sine(440.0, 0.3, 0.1, 44100), 1, 44100,
                                   SF_FORMAT_OGG | SF_FORMAT_VORBIS);
      return;
    case cli::TagFormat::OggOpus:
      // Opus takes 48000 Hz but not the 44100 Hz used for the other formats.
      test_support::writeSoundFile(path, sine(440.0, 0.3, 0.1, 48000), 1, 48000,
                                   SF_FORMAT_OGG | SF_FORMAT_OPUS);
      // No room for the tags yet, as for the other formats.
      test_support::removeOpusCommentPadding(path);
      return;
    case cli::TagFormat::Wav:
      test_support::writeSoundFile(path, sine(440.0, 0.3, 0.05, 44100), 1, 44100,
                                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
      return;
    case cli::TagFormat::Aiff:
      test_support::writeSoundFile(path, sine(440.0, 0.3, 0.05, 44100), 1, 44100,
                                   SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
      return;
    case cli::TagFormat::Mp4:
      encodeTone(fixture, path, {"-c:a", fixture.name == "alac" ? "alac" : "aac"});
      return;
    case cli::TagFormat::WavPack:
      encodeTone(fixture, path, {"-c:a", "wavpack"});
      return;
    case cli::TagFormat::Asf:
      encodeTone(fixture, path, {"-c:a", "wmav2", "-b:a", "64k"});
      return;
    case cli::TagFormat::Musepack:
      encodeTone(fixture, path, {});
      return;
    case cli::TagFormat::Ape:
      // No Debian encoder writes APE.
      break;
  }
  throw std::invalid_argument("no fixture writer for " + fixture.name);
}

std::vector<cli::TagField> sampleFields(cli::TagFormat format) {
  cli::TrackTagValues values;
  // All four numbers differ, so swapped track and album values would show.
  values.trackLoudness = -20.5;
  values.trackPeak = 0.3;
  values.albumLoudness = -19.25;
  values.albumPeak = 0.45;
  values.key = "Am";
  return cli::tagFieldsFor(format, values);
}

std::vector<float> decodeIndependently(const std::string& path, int* channels, int* sampleRate) {
  if (readByFfmpeg(path)) {
    // Decoded from a copy elsewhere: the decode leaves its raw samples
    // beside the file it reads.
    const test_support::TempDir scratch;
    // The copy keeps its extension, dot included. The suffix match above guarantees that rfind
    // finds one.
    const std::string copy = scratch.file("copy" + path.substr(path.rfind('.')));
    test_support::writeFileBytes(copy, test_support::readFileBytes(path));
    std::vector<float> samples = ffmpeg_fixtures::decode(copy);
    // An empty result counts as a failed decode, so a caller never compares against silence by
    // accident.
    if (samples.empty()) {
      throw std::runtime_error("the ffmpeg command cannot read " + path);
    }
    return samples;
  }
  // libsndfile expects a zeroed format field when opening for reading.
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  // With no handle to ask, sf_strerror(nullptr) gives the error of the failed open.
  if (!file) {
    throw std::runtime_error("libsndfile cannot read " + path + ": " + sf_strerror(nullptr));
  }
  std::vector<float> samples;
  std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
  for (;;) {
    // Counts are in frames, not floats. A stereo file of 5000 frames yields 4096, then 904, then
    // 0, and the second pass appends 1808 floats, leaving out stale values at the block's end.
    const sf_count_t frames = sf_readf_float(file.get(), block.data(), 4096);
    if (frames <= 0) {
      break;
    }
    samples.insert(samples.end(), block.begin(),
                   block.begin() + frames * static_cast<sf_count_t>(info.channels));
  }
  if (channels != nullptr) {
    *channels = info.channels;
  }
  if (sampleRate != nullptr) {
    *sampleRate = info.samplerate;
  }
  return samples;
}

}  // namespace tag_test
