/*
 * Scores a chroma vector against 24 key templates and picks the closest. Each template multiplies
 * an octave weight by a scale-degree profile rotated to the key's tonic, and its squared length is
 * stored beside it. The table is built on the first score and only read afterwards; classify runs
 * keyScore over the codes in order, and keyScore also serves alone for a single key.
 */
#include "key/key_classifier.h"

#include <array>
#include <cmath>

#include "key/exception.h"

namespace tonalyx::keyfinder {

namespace {

using Profile = std::array<double, kSemitones>;
using Template = std::array<double, kBands>;

// Relative weight of each scale degree, tonic first, then upwards by semitone.
constexpr Profile kMajorProfile = {
    7.23900502618145225142, 3.50351166725158691406, 3.58445177536649417505, 2.84511816478676315967,
    5.81898892118549859731, 4.55865057415321039969, 2.44778850545506543313, 6.99473192146829525484,
    3.39106613673504853068, 4.55614256655143456953, 4.07392666663523606019, 4.45932757378886890365};
constexpr Profile kMinorProfile = {
    7.00255045060284420089, 3.14360279015996679775, 4.35904319714962529275, 5.40418120718934069657,
    3.67234420879306133756, 4.08971184917797891956, 3.90791435991553992579, 6.19960288562316463867,
    3.63424625625277419871, 2.87241191079875557435, 5.35467999794542670600, 3.83242038595048351013};

// Relative weight of each octave of bands, lowest first.
constexpr std::array<double, kOctaves> kOctaveWeights = {
    0.39997267549999998559, 0.55634425248300645173, 0.52496636345143543600,
    0.60847548384277727607, 0.59898115679999996974, 0.49072435317960994006};

// Key codes count tonics from A, bands count pitch classes from C.
constexpr unsigned kPitchClassOfA = 9;
constexpr unsigned kKeyCount = 24;

struct KeyTemplates {
  std::array<Template, kKeyCount> values{};
  std::array<double, kKeyCount> squaredNorms{};
};

KeyTemplates buildTemplates() {
  KeyTemplates templates;
  for (unsigned key = 0; key < kKeyCount; ++key) {
    // Two codes share each tonic and the sum wraps at the octave: code 7 gives 9 + 3 = 12, so
    // tonic 0, and being odd it takes the minor profile: C minor.
    const unsigned tonic = (kPitchClassOfA + key / 2) % kSemitones;
    const Profile& profile = key % 2 == 0 ? kMajorProfile : kMinorProfile;
    Template& values = templates.values[key];
    for (unsigned octave = 0; octave < kOctaves; ++octave) {
      for (unsigned pitchClass = 0; pitchClass < kSemitones; ++pitchClass) {
        // Adding kSemitones first keeps the unsigned difference from wrapping below zero, which
        // would spoil the remainder. With tonic 9 and pitch class 0, 0 + 12 - 9 = 3: C is three
        // semitones above A.
        const unsigned degree = (pitchClass + kSemitones - tonic) % kSemitones;
        values[octave * kSemitones + pitchClass] = kOctaveWeights[octave] * profile[degree];
      }
    }
    double squares = 0.0;
    for (const double value : values) {
      squares += value * value;
    }
    templates.squaredNorms[key] = squares;
  }
  return templates;
}

// A function-local static is initialised once even if several threads arrive together, so readers
// need no lock.
const KeyTemplates& keyTemplates() {
  static const KeyTemplates kTemplates = buildTemplates();
  return kTemplates;
}

}  // namespace

// `key` indexes the tables unchecked, so SILENCE (24) must not be passed.
double keyScore(const Chroma& chroma, key_t key) {
  const KeyTemplates& templates = keyTemplates();
  const Template& values = templates.values[key];
  double intersection = 0.0;
  double squares = 0.0;
  for (unsigned band = 0; band < kBands; ++band) {
    intersection += chroma[band] * values[band];
    squares += chroma[band] * chroma[band];
  }
  // Chroma this large cannot come from audio of sane level; its squares
  // would overflow and score every key 0, passing it off as silence.
  if (!std::isfinite(squares) || !std::isfinite(intersection)) {
    throw Exception("chroma energy is not finite");
  }
  const double templateSquares = templates.squaredNorms[key];
  if (templateSquares <= 0.0 || squares <= 0.0) {
    return 0.0;
  }
  // Two separate roots, because the product of the squares could overflow or underflow where each
  // alone does not.
  return intersection / (std::sqrt(templateSquares) * std::sqrt(squares));
}

key_t classify(const Chroma& chroma) {
  key_t best = SILENCE;
  double bestScore = 0.0;
  for (unsigned code = 0; code < kKeyCount; ++code) {
    const auto key = static_cast<key_t>(code);
    const double score = keyScore(chroma, key);
    // Starting from 0 with a strict comparison leaves SILENCE in place when every score is 0.
    if (score > bestScore) {
      best = key;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace tonalyx::keyfinder
