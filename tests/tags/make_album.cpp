// Writes a small generated album for the tag command's tests:
//   make_album [--seconds=N] FOLDER COUNT FORMAT...
// Track i is a triad on its own root at its own level, four seconds of
// stereo, written in FORMAT[i % number of formats] (mp3, flac, ogg, opus,
// wav or aiff) as FOLDER/NN.EXT.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "audio_fixtures.h"
#include "ogg_fixtures.h"

namespace {

// Four seconds unless --seconds=N asks for longer tracks (whose tags get
// room to grow in place).
double trackSeconds = 4.0;

std::vector<float> triad(int track, int sampleRate) {
  const double root = 220.0 * std::pow(2.0, (track * 5 % 12) / 12.0);
  const double level = std::pow(10.0, (-6.0 - 2.0 * (track % 5)) / 20.0);
  const auto frames = static_cast<std::size_t>(trackSeconds * sampleRate);
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    double value = 0.0;
    for (const double ratio : {1.0, 1.25, 1.5}) {
      value += std::sin(2.0 * std::numbers::pi * root * ratio * t) / 3.0;
    }
    // The second half is quieter, so that the loudness range is not zero.
    const double envelope = t < trackSeconds / 2 ? 1.0 : 0.5;
    samples[2 * i] = static_cast<float>(level * envelope * value);
    samples[2 * i + 1] = static_cast<float>(0.9 * level * envelope * value);
  }
  return samples;
}

void writeTrack(const std::string& path, const std::string& format, int track) {
  if (format == "mp3") {
    test_support::writeMp3(path, triad(track, 44100), 2, 44100);
  } else if (format == "flac") {
    test_support::writeSoundFile(path, triad(track, 44100), 2, 44100,
                                 SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  } else if (format == "ogg") {
    test_support::writeSoundFile(path, triad(track, 44100), 2, 44100,
                                 SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  } else if (format == "opus") {
    test_support::writeSoundFile(path, triad(track, 48000), 2, 48000,
                                 SF_FORMAT_OGG | SF_FORMAT_OPUS);
    // Without room in the comment header, as most encoders write it: the
    // first tagging writes the file whole.
    test_support::removeOpusCommentPadding(path);
  } else if (format == "wav") {
    test_support::writeSoundFile(path, triad(track, 44100), 2, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  } else if (format == "aiff") {
    test_support::writeSoundFile(path, triad(track, 44100), 2, 44100,
                                 SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  } else {
    throw std::invalid_argument("unknown format " + format);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view{argv[1]}.starts_with("--seconds=")) {
    trackSeconds = std::stod(argv[1] + std::strlen("--seconds="));
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_album [--seconds=N] FOLDER COUNT FORMAT...\n");
    return 2;
  }
  try {
    const std::string folder = argv[1];
    const int count = std::stoi(argv[2]);
    const std::vector<std::string> formats(argv + 3, argv + argc);
    for (int track = 0; track < count; ++track) {
      const std::string& format = formats[static_cast<std::size_t>(track) % formats.size()];
      char name[32];
      std::snprintf(name, sizeof name, "/%02d.%s", track + 1, format.c_str());
      writeTrack(folder + name, format, track);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_album: %s\n", error.what());
    return 1;
  }
  return 0;
}
