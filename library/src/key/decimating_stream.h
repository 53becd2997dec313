#pragma once

#include <cstddef>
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

  // The same for interleaved float frames, each mixed down as
  // scaledMeansOfChannelsInFloat does. Returns false, and adds nothing, when
  // a frame's mean is not finite.
  bool addInterleaved(const float* samples, unsigned channels, std::size_t frames,
                      std::vector<double>& outputs);

  // Ends the signal: a trailing partial group of `factor` inputs is dropped
  // and the remaining outputs, which reach past the end, are appended.
  void finish(std::vector<double>& outputs);

 private:
  // Stores `count` inputs at the next positions: fill(first, count, row)
  // fills row[m] with the scaled input `first + m·factor` and returns whether
  // they are all finite. Nothing is counted as received unless all are.
  template <typename Store>
  bool store(std::size_t count, Store&& fill);
  // Makes room for the inputs up to position `end` and the reads past them.
  void reserve(std::uint64_t end);
  // Forgets the entries that no later output reads.
  void discardRead();
  // Computes the outputs whose taps all lie before input index `end`.
  void emitUpTo(std::uint64_t end, std::vector<double>& outputs);

  const LowPassFilter& filter_;
  std::uint64_t factor_;
  // The scaled inputs split into phases: the input at position u (its index
  // plus the filter's delay, so that the zeros before the signal are
  // positions 0 .. delay - 1) is entry u / factor of phase u mod factor.
  // Only the phases a tap reads are kept, rowLength_ entries each from entry
  // firstEntry_ on; output o reads entries o .. o + (taps - 1) / factor.
  std::size_t rows_;
  std::size_t rowLength_ = 0;
  std::vector<double> phases_;
  std::uint64_t firstEntry_ = 0;
  std::uint64_t filled_;
  std::uint64_t received_ = 0;
  std::uint64_t nextOutput_ = 0;
  // Means of interleaved frames that no output reads, made only to check
  // them.
  std::vector<double> scratch_;
};

}  // namespace tonalyx::keyfinder
