#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "key/low_pass_filter.h"

namespace tonalyx::keyfinder {

// The low-pass filter centred on a signal that arrives in pieces (zero before
// its start and after its end), keeping outputs 0, factor, 2 factor, ...: one
// per whole group of `factor` inputs. Each output is computed as soon as every
// input it depends on is known, and the same whatever the pieces. Only the
// inputs that later outputs still read are kept, so memory depends neither on
// the signal's length nor on the factor.
class DecimatingStream {
 public:
  // `filter` must outlive the stream; `factor` must be positive.
  DecimatingStream(const LowPassFilter& filter, unsigned factor);

  // Appends input samples and the outputs they complete to `outputs`.
  // Throws Exception when an output is not finite.
  void add(std::span<const double> input, std::vector<double>& outputs);

  // Ends the signal: a trailing partial group of `factor` inputs is dropped
  // and the remaining outputs, which reach past the end, are appended.
  void finish(std::vector<double>& outputs);

 private:
  // Computes the outputs whose taps all lie before input index `end`.
  void emitUpTo(std::uint64_t end, std::vector<double>& outputs);

  const LowPassFilter& filter_;
  std::uint64_t factor_;
  // Scaled inputs from signed index windowStart_ on; index -delay .. -1 are
  // the zeros before the signal.
  std::vector<double> window_;
  std::int64_t windowStart_;
  std::uint64_t received_ = 0;
  std::uint64_t nextOutput_ = 0;
};

}  // namespace tonalyx::keyfinder
