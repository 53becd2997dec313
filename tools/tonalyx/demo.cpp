/*
 * Synthesises audio in memory as interleaved floats and stores it as 16-bit WAV files. The chord
 * progressions are summed from sine waves, while the tone and the silence are filled in directly.
 * Each signal passes through one local helper that records its path and then writes it. A failed
 * write throws, so the files after it are not made and no list is returned.
 */
#include "demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace cli {
namespace {

// Minimal 16-bit PCM RIFF writer; the demo needs nothing more.
void writeWav16(const std::string& path, const std::vector<float>& interleaved, int channels,
                int rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The low byte goes first whatever the host's byte order, as RIFF requires: 0x1234 is stored as
  // 34 12.
  const auto put16 = [&](std::uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); };
  const auto put32 = [&](std::uint32_t v) {
    put16(std::uint16_t(v & 0xFFFF));
    put16(std::uint16_t(v >> 16));
  };
  const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
  // and 8 for the data header make 36.
  put32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(std::uint16_t(channels));
  put32(std::uint32_t(rate));
  put32(std::uint32_t(rate * channels * 2));
  put16(std::uint16_t(channels * 2));
  put16(16);
  out.write("data", 4);
  put32(dataBytes);
  for (const float sample : interleaved) {
    // Clamping first keeps the value within -32767 to 32767, so the narrowing to 16 bits cannot
    // wrap.
    const long value = std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  // Stream errors stick, so a file that could not be opened is also noticed here.
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Equal temperament around A4, note 69 at 440 Hz; twelve notes down halve it, so note 57 is 220
// Hz.
double midiFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Chords of MIDI notes, two seconds each, every note with a few harmonics and
// a gentle fade at both ends of the chord.
std::vector<float> progression(const std::vector<std::vector<int>>& chords, int rate,
                               int channels) {
  const int chordFrames = 2 * rate;
  std::vector<float> samples(static_cast<std::size_t>(chordFrames) * chords.size() * channels);
  for (std::size_t c = 0; c < chords.size(); ++c) {
    for (int i = 0; i < chordFrames; ++i) {
      const double t = double(i) / rate;
      // The smallest of the three ramps wins: up over the first 20 ms, down over the last 50 ms, 1
      // between. At 0.01 s it is 0.5; without it the chords would start and end with clicks.
      const double envelope = std::min({1.0, t / 0.02, (2.0 - t) / 0.05});
      double value = 0.0;
      for (const int note : chords[c]) {
        for (int harmonic = 1; harmonic <= 4; ++harmonic) {
          value += std::sin(2.0 * std::numbers::pi * midiFrequency(note) * harmonic * t) / harmonic;
        }
      }
      // Harmonics 1 to 4 at 1/n sum to at most 2.083 per note, so four notes reach at most 8.33,
      // and 0.08 brings that to 0.67, below clipping.
      const auto sample = static_cast<float>(0.08 * envelope * value);
      for (int ch = 0; ch < channels; ++ch) {
        samples[(c * chordFrames + i) * channels + ch] = sample;
      }
    }
  }
  return samples;
}

}  // namespace

std::vector<std::string> writeDemoFiles(const std::string& folder) {
  std::vector<std::string> paths;
  const auto add = [&](const std::string& name, const std::vector<float>& samples, int channels,
                       int rate) {
    paths.push_back(folder + "/" + name);
    writeWav16(paths.back(), samples, channels, rate);
  };
  // C F G C, and Am Dm E Am, with a bass note under each chord.
  add("c-major-progression.wav",
      progression({{48, 60, 64, 67}, {41, 53, 57, 60}, {43, 55, 59, 62}, {48, 60, 64, 67}}, 44100,
                  2),
      2, 44100);
  add("a-minor-progression.wav",
      progression({{45, 57, 60, 64}, {50, 62, 65, 69}, {40, 52, 56, 59}, {45, 57, 60, 64}}, 48000,
                  1),
      1, 48000);

  const int rate = 48000;
  std::vector<float> tone(static_cast<std::size_t>(rate) * 5 * 2);
  // This is the sine's peak, about 0.0708 of full scale, not its RMS level.
  const double amplitude = std::pow(10.0, -23.0 / 20.0);
  for (std::size_t i = 0; i < tone.size() / 2; ++i) {
    tone[2 * i] = tone[2 * i + 1] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / rate));
  }
  add("sine-1khz-minus-23dbfs.wav", tone, 2, rate);
  add("silence.wav", std::vector<float>(static_cast<std::size_t>(rate) * 2, 0.0f), 1, rate);
  return paths;
}

}  // namespace cli
