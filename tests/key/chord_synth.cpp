/*
 * Synthesises audio in a known key and computes the code expected for that key. chordProgression
 * adds decaying notes chord by chord into one buffer of doubles, then lays pseudo-random noise
 * over the whole; toFloat and toStereo narrow such buffers to the samples of a sound file. No
 * state survives a call, so equal arguments give equal signals.
 */
#include "chord_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace key_signals {

namespace {

constexpr double kChordSeconds = 1.0;
constexpr int kHarmonics = 6;

double midiFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Semitone offsets from the tonic of the chords of a cadence, root first.
using Chord = std::array<int, 3>;
constexpr std::array<Chord, 4> kMajorCadence = {{{0, 4, 7}, {5, 9, 12}, {7, 11, 14}, {0, 4, 7}}};
constexpr std::array<Chord, 4> kMinorCadence = {{{0, 3, 7}, {5, 8, 12}, {7, 11, 14}, {0, 3, 7}}};

}  // namespace

int keyCode(MusicalKey key) {
  // Adding 12 before taking off A's 9 keeps the remainder non-negative: C gives 3, so C major is
  // 6; E gives 7, so E minor is 15.
  const int tonicFromA = (key.tonicPitchClass + 12 - 9) % 12;
  return 2 * tonicFromA + (key.minor ? 1 : 0);
}

std::vector<double> chordProgression(MusicalKey key, double seconds, unsigned sampleRate) {
  const auto frames = static_cast<std::size_t>(seconds * sampleRate);
  std::vector<double> out(frames, 0.0);
  const auto& cadence = key.minor ? kMinorCadence : kMajorCadence;
  const int tonicNote = 48 + key.tonicPitchClass;  // octave 3
  const auto chordFrames = static_cast<std::size_t>(kChordSeconds * sampleRate);
  std::uint32_t noise = 12345;

  for (std::size_t start = 0, index = 0; start < frames; start += chordFrames, ++index) {
    const Chord& chord = cadence[index % cadence.size()];
    const std::size_t end = std::min(frames, start + chordFrames);
    // Bass on the root an octave down, the triad above it.
    std::array<int, 4> notes = {tonicNote - 12 + chord[0], tonicNote + chord[0],
                                tonicNote + chord[1], tonicNote + chord[2]};
    for (const int note : notes) {
      const double frequency = midiFrequency(note);
      for (std::size_t i = start; i < end; ++i) {
        const double t = static_cast<double>(i - start) / sampleRate;
        // A 5 ms linear attack starts each note from zero, avoiding a click; the decay leaves
        // about 0.22 after one second.
        const double envelope = std::exp(-1.5 * t) * std::min(1.0, t * 200.0);
        // Harmonics by the recurrence sin((h+1)x) = 2 cos(x) sin(hx) - sin((h-1)x).
        const double phase = 2.0 * std::numbers::pi * frequency * t;
        const double twiceCos = 2.0 * std::cos(phase);
        double previous = 0.0;
        double current = std::sin(phase);
        double value = 0.0;
        for (int h = 1; h <= kHarmonics; ++h) {
          value += current / h;
          const double next = twiceCos * current - previous;
          previous = current;
          current = next;
        }
        // Four notes of six harmonics reach at most 4 × 2.45 × 0.08 = 0.784, so the sum cannot
        // clip.
        out[i] += 0.08 * envelope * value;
      }
    }
  }
  for (double& sample : out) {
    // Unsigned arithmetic wraps modulo 2^32, as the generator needs.
    noise = noise * 1664525u + 1013904223u;
    // The upper 24 bits become a value in [0, 1), so the noise stays within ±0.001.
    sample += 0.002 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
  }
  return out;
}

std::vector<float> toFloat(const std::vector<double>& mono) {
  return std::vector<float>(mono.begin(), mono.end());
}

// `right` must be at least as long as `left`, whose length sets the frame count.
std::vector<float> toStereo(const std::vector<double>& left, const std::vector<double>& right) {
  std::vector<float> out(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    out[2 * i] = static_cast<float>(left[i]);
    out[2 * i + 1] = static_cast<float>(right[i]);
  }
  return out;
}

}  // namespace key_signals
