#include "loudness/integrated_loudness.h"

namespace tonalyx {

float integratedLoudnessOfFile(const char*) { return 0.0f; }

}  // namespace tonalyx
