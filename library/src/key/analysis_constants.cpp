#include "key/analysis_constants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tonalyx::keyfinder {

namespace {

constexpr int bandOfA4 = 45;

std::array<double, bands> buildBandFrequencies() {
  std::array<double, bands> frequencies{};
  for (unsigned band = 0; band < bands; ++band) {
    const long double exact =
        440.0L *
        std::pow(2.0L, static_cast<long double>(static_cast<int>(band) - bandOfA4) / 12.0L);
    // Round to 15 significant digits through the decimal form.
    char text[40];
    std::snprintf(text, sizeof text, "%.14Le", exact);
    frequencies[band] = std::strtod(text, nullptr);
  }
  return frequencies;
}

}  // namespace

const std::array<double, bands>& bandFrequencies() {
  static const std::array<double, bands> frequencies = buildBandFrequencies();
  return frequencies;
}

}  // namespace tonalyx::keyfinder
