/*
 * Renders test signals by adding short synthetic sounds into a buffer of zeros that already has
 * its final length. The public functions create the buffer, and the drum signals pass it with a
 * single Noise through renderDrums, which places a kick or snare and the hats on each beat. Sounds
 * are added to what is there, so they may overlap, and each one stops at the end of the buffer.
 * The noise depends on how many values were drawn before, so changing the order of the calls
 * changes the samples.
 */
#include "rhythm_synth.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace rhythm_synth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A fixed generator, so that every run renders the same noise.
class Noise {
 public:
  float next() {
    // The unsigned state wraps at 64 bits by definition, which this generator relies on.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 24 bits, 0 to 16777215. Dividing by 2^23 and subtracting 1 maps them
    // to -1 up to just below 1, in steps a float holds exactly.
    return static_cast<float>(static_cast<double>(state_ >> 40) / 8388608.0 - 1.0);
  }

 private:
  std::uint64_t state_ = 0x2545f4914f6cdd1dull;
};

void addClick(std::vector<float>& out, double at, int rate) {
  // The onset is cut down to a whole sample. `at` must not be negative, because it is converted to
  // an unsigned index.
  const auto start = static_cast<std::size_t>(at * rate);
  const auto length = static_cast<std::size_t>(0.03 * rate);
  for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // After 0.03 s the envelope has fallen to exp(-4.5), about 0.011, so cutting the click there
    // leaves no audible second edge.
    out[start + i] +=
        static_cast<float>(0.6 * std::exp(-t * 150.0) * std::sin(kTwoPi * 1500.0 * t));
  }
}

void addKick(std::vector<float>& out, double at, int rate) {
  const auto start = static_cast<std::size_t>(at * rate);
  const auto length = static_cast<std::size_t>(0.25 * rate);
  double phase = 0.0;
  for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The pitch falls from 150 Hz towards 50 Hz, so the phase is summed sample by sample.
    // Multiplying the current frequency by t would give a wrong pitch while it changes.
    phase += kTwoPi * (50.0 + 100.0 * std::exp(-t * 30.0)) / rate;
    out[start + i] += static_cast<float>(0.7 * std::exp(-t * 12.0) * std::sin(phase));
  }
}

// Takes the noise by reference so that each hit continues the sequence and no two snares get a
// copy of the same burst.
void addSnare(std::vector<float>& out, double at, int rate, Noise& noise) {
  const auto start = static_cast<std::size_t>(at * rate);
  const auto length = static_cast<std::size_t>(0.2 * rate);
  for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double body = 0.25 * std::exp(-t * 25.0) * std::sin(kTwoPi * 190.0 * t);
    out[start + i] += static_cast<float>(body + 0.3 * std::exp(-t * 20.0) * noise.next());
  }
}

void addHat(std::vector<float>& out, double at, int rate, Noise& noise) {
  const auto start = static_cast<std::size_t>(at * rate);
  const auto length = static_cast<std::size_t>(0.05 * rate);
  float previous = 0.0f;
  for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const float white = noise.next();
    // a first difference leaves the hiss of a cymbal
    out[start + i] += static_cast<float>(0.12 * std::exp(-t * 80.0)) * (white - previous);
    previous = white;
  }
}

// Renders the pattern from `start` seconds to `end` into out.
void renderDrums(std::vector<float>& out, const DrumPattern& pattern, double start, double end,
                 int rate, Noise& noise) {
  const double beat = 60.0 / pattern.bpm;
  int index = 0;
  // `end` limits where beats start, not how long they sound: a tail or an off-beat hat can reach
  // past it into the next section. The tempo must be positive for the loop to advance.
  for (double at = start; at < end; at += beat, ++index) {
    // Counting starts again at zero in each call, so a section opens with a kick.
    if (index % 2 == 0) {
      addKick(out, at, rate);
    } else {
      addSnare(out, at, rate, noise);
    }
    if (pattern.hats) {
      addHat(out, at, rate, noise);
      // At 120 BPM a beat lasts 0.5 s: a swing of 0.5 puts this hat 0.25 s after the beat, and
      // 0.67 puts it 0.335 s after.
      addHat(out, at + pattern.swing * beat, rate, noise);
    }
  }
}

std::vector<float> silence(double seconds, int rate) {
  return std::vector<float>(static_cast<std::size_t>(seconds * rate), 0.0f);
}

}  // namespace

std::vector<float> clickTrack(double bpm, double seconds, int sampleRate) {
  std::vector<float> out = silence(seconds, sampleRate);
  for (double at = 0.0; at < seconds; at += 60.0 / bpm) {
    addClick(out, at, sampleRate);
  }
  return out;
}

std::vector<float> drums(const DrumPattern& pattern, double seconds, int sampleRate) {
  std::vector<float> out = silence(seconds, sampleRate);
  Noise noise;
  renderDrums(out, pattern, 0.0, seconds, sampleRate, noise);
  return out;
}

std::vector<float> tempoStep(double bpmBefore, double secondsBefore, double bpmAfter,
                             double secondsAfter, int sampleRate) {
  std::vector<float> out = silence(secondsBefore + secondsAfter, sampleRate);
  Noise noise;
  // Just the tempo is given, so swing and hats keep their defaults. With 10 s at 100 BPM the last
  // beat here falls at 9.6 s, and the new tempo starts at 10 s without waiting for a full beat.
  renderDrums(out, {bpmBefore}, 0.0, secondsBefore, sampleRate, noise);
  renderDrums(out, {bpmAfter}, secondsBefore, secondsBefore + secondsAfter, sampleRate, noise);
  return out;
}

std::vector<float> drone(double seconds, int sampleRate) {
  std::vector<float> out = silence(seconds, sampleRate);
  constexpr double kChord[] = {110.0, 164.8, 220.0, 277.2, 329.6};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    // two slow, unrelated swells
    const double swell =
        0.6 + 0.25 * std::sin(kTwoPi * 0.071 * t) + 0.15 * std::sin(kTwoPi * 0.113 * t + 1.0);
    double sum = 0.0;
    for (const double frequency : kChord) {
      sum += std::sin(kTwoPi * frequency * t);
    }
    // The swell stays between 0.2 and 1.0 and five sines sum to at most 5, so the output never
    // exceeds 0.5.
    out[i] = static_cast<float>(0.1 * swell * sum);
  }
  return out;
}

}  // namespace rhythm_synth
