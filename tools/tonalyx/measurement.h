#pragma once

#include <cstddef>
#include <cstdint>

#include "report.h"

namespace cli {

// One measurement of a file that is fed the decoded blocks as they come.
class Measurement {
 public:
  virtual ~Measurement() = default;

  // The audio's layout, once, before the first block.
  virtual void start(std::uint32_t channels, std::uint32_t sampleRate) = 0;
  // Interleaved frames, in file order.
  virtual void add(const float* samples, std::size_t frames) = 0;
  // After the last block of a file that decoded: adds its fields to the
  // report, or sets its error.
  virtual void finish(FileReport& report) = 0;
};

}  // namespace cli
