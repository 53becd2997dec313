#pragma once

#include <memory>

#include "tonalyx.h"

namespace test_support {

// A buffer from decodeAudio, released with freeAudio.
struct FreeAudio {
  void operator()(float* samples) const { freeAudio(samples); }
};
using DecodedSamples = std::unique_ptr<float[], FreeAudio>;

}  // namespace test_support
