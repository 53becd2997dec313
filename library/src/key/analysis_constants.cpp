/*
 * Computes the band centre frequencies once, on the first call, and hands every later caller the
 * same table by reference.
 */
#include "key/analysis_constants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tonalyx::keyfinder {

namespace {

// Band 0 is C1, so A4 lies three octaves and nine semitones above it: 3 * 12 + 9 = 45.
constexpr int kBandOfA4 = 45;

std::array<double, kBands> buildBandFrequencies() {
  std::array<double, kBands> frequencies{};
  for (unsigned band = 0; band < kBands; ++band) {
    const long double exact =
        440.0L *
        std::pow(2.0L, static_cast<long double>(static_cast<int>(band) - kBandOfA4) / 12.0L);
    // Round to 15 significant digits through the decimal form.
    char text[40];
    std::snprintf(text, sizeof text, "%.14Le", exact);
    frequencies[band] = std::strtod(text, nullptr);
  }
  return frequencies;
}

}  // namespace

const std::array<double, kBands>& bandFrequencies() {
  static const std::array<double, kBands> kFrequencies = buildBandFrequencies();
  return kFrequencies;
}

}  // namespace tonalyx::keyfinder
