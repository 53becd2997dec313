#include "key/decimating_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/vector_clones.h"
#include "key/channel_mean.h"
#include "key/exception.h"
#include "key/strided_convolution.h"

namespace tonalyx::keyfinder {

namespace {

constexpr std::uint64_t kDelay = LowPassFilter::kDelay;
constexpr std::uint64_t kTapCount = LowPassFilter::kTapCount;
// Mono input is stored this much at a time, so that a long signal added at
// once does not need its whole length in phases.
constexpr std::size_t kMonoPiece = 2048;

// One division per sample (each input scaled by the gain before the taps),
// side by side on the widest vectors the CPU has; the division bounds the
// loop, so the inputs' scattered loads fit beside it.
TONALYX_WIDE_VECTOR_CLONES
void divideEvery(const double* input, std::size_t count, std::size_t step, double divisor,
                 double* out) noexcept {
  std::size_t m = 0;
#if defined(__GNUC__) || defined(__clang__)
  using Double8 = double __attribute__((vector_size(64)));
  constexpr std::size_t kLanes = sizeof(Double8) / sizeof(double);
  for (; m + kLanes <= count; m += kLanes) {
    Double8 inputs;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      inputs[lane] = input[(m + lane) * step];
    }
    const Double8 quotients = inputs / divisor;
    std::memcpy(out + m, &quotients, sizeof quotients);
  }
#endif
  for (; m < count; ++m) {
    out[m] = input[m * step] / divisor;
  }
}

std::uint64_t entriesUpTo(std::uint64_t end, std::uint64_t factor) {
  return end / factor + (end % factor != 0 ? 1 : 0);
}

}  // namespace

DecimatingStream::DecimatingStream(const LowPassFilter& filter, unsigned factor)
    : filter_(filter),
      factor_(factor),
      rows_(static_cast<std::size_t>(std::min<std::uint64_t>(factor, kTapCount))),
      filled_(kDelay) {
  if (factor == 0) {
    throw Exception("decimation factor must be positive");
  }
  reserve(filled_);
}

void DecimatingStream::reserve(std::uint64_t end) {
  const auto needed = static_cast<std::size_t>(entriesUpTo(end, factor_) - firstEntry_) +
                      (phaseOutputs(1) - 1) + (kTapCount - 1) / factor_ + 1;
  if (needed <= rowLength_) {
    return;
  }
  // Whole groups of outputs read up to a group's width past their inputs.
  const std::size_t length = std::max(needed, rowLength_ + rowLength_ / 2);
  std::vector<double> grown(rows_ * length, 0.0);
  for (std::size_t p = 0; p < rows_; ++p) {
    std::copy_n(phases_.begin() + static_cast<std::ptrdiff_t>(p * rowLength_), rowLength_,
                grown.begin() + static_cast<std::ptrdiff_t>(p * length));
  }
  phases_ = std::move(grown);
  rowLength_ = length;
}

void DecimatingStream::discardRead() {
  const auto shift = static_cast<std::size_t>(nextOutput_ - firstEntry_);
  if (shift == 0) {
    return;
  }
  const auto used = static_cast<std::size_t>(entriesUpTo(filled_, factor_) - firstEntry_);
  for (std::size_t p = 0; p < rows_; ++p) {
    double* row = phases_.data() + p * rowLength_;
    std::copy(row + shift, row + std::max(used, shift), row);
  }
  firstEntry_ = nextOutput_;
}

template <typename Store>
bool DecimatingStream::store(std::size_t count, Store&& fill) {
  if (count == 0) {
    return true;
  }
  reserve(filled_ + count);
  const std::uint64_t phaseOfFirst = filled_ % factor_;
  bool finite = true;
  for (std::size_t p = 0; p < rows_; ++p) {
    const std::uint64_t first = p >= phaseOfFirst ? p - phaseOfFirst : p + factor_ - phaseOfFirst;
    if (first >= count) {
      continue;
    }
    const auto offset = static_cast<std::size_t>(first);
    const std::size_t entries = (count - 1 - offset) / factor_ + 1;
    const auto column = static_cast<std::size_t>((filled_ + first) / factor_ - firstEntry_);
    finite &= fill(offset, entries, phases_.data() + p * rowLength_ + column);
  }
  if (finite) {
    filled_ += count;
    received_ += count;
  }
  return finite;
}

void DecimatingStream::add(std::span<const double> input, std::vector<double>& outputs) {
  const double gain = filter_.gain();
  // The outputs of all the pieces, grown once.
  outputs.reserve(outputs.size() + static_cast<std::size_t>(input.size() / factor_ + 1));
  for (std::size_t start = 0; start < input.size(); start += kMonoPiece) {
    const std::span<const double> piece =
        input.subspan(start, std::min(kMonoPiece, input.size() - start));
    discardRead();
    store(piece.size(), [&](std::size_t first, std::size_t count, double* row) {
      divideEvery(piece.data() + first, count, static_cast<std::size_t>(factor_), gain, row);
      return true;
    });
    // Only inputs in whole groups are sure to be kept by finish(), so only
    // outputs that read nothing beyond them are computed now.
    emitUpTo(received_ / factor_ * factor_, outputs);
  }
}

bool DecimatingStream::addInterleaved(const float* samples, unsigned channels, std::size_t frames,
                                      std::vector<double>& outputs) {
  if (rows_ < factor_) {
    // Some frames are read by no output, but must be finite all the same.
    scratch_.resize(frames);
    if (!meanOfChannelsInFloat(samples, channels, scratch_)) {
      return false;
    }
  }
  discardRead();
  const double gain = filter_.gain();
  const bool finite = store(frames, [&](std::size_t first, std::size_t count, double* row) {
    return scaledMeansOfChannelsInFloat(samples + first * channels, channels, count,
                                        static_cast<std::size_t>(factor_), gain, row);
  });
  if (finite) {
    emitUpTo(received_ / factor_ * factor_, outputs);
  }
  return finite;
}

void DecimatingStream::finish(std::vector<double>& outputs) {
  const std::uint64_t kept = received_ / factor_ * factor_;
  const std::uint64_t count = received_ / factor_;
  if (count == nextOutput_) {
    return;
  }
  // Zeros stand for the dropped partial group and everything after it, up to
  // the last tap of the last output.
  const std::uint64_t end = (count - 1) * factor_ + kDelay + 1;
  discardRead();
  reserve(end + kDelay);
  const std::uint64_t zeroFrom = kept + kDelay;
  for (std::size_t p = 0; p < rows_; ++p) {
    const std::uint64_t entry =
        std::max(zeroFrom > p ? entriesUpTo(zeroFrom - p, factor_) : 0, firstEntry_);
    double* row = phases_.data() + p * rowLength_;
    std::fill(row + std::min<std::uint64_t>(entry - firstEntry_, rowLength_), row + rowLength_,
              0.0);
  }
  filled_ = end + kDelay;
  emitUpTo(end, outputs);
}

void DecimatingStream::emitUpTo(std::uint64_t end, std::vector<double>& outputs) {
  // Output o reads inputs o·factor − delay .. o·factor + delay.
  if (end <= kDelay) {
    return;
  }
  const std::uint64_t available = (end - 1 - kDelay) / factor_ + 1;
  if (available <= nextOutput_) {
    return;
  }
  const auto count = static_cast<std::size_t>(available - nextOutput_);
  const std::size_t oldSize = outputs.size();
  outputs.resize(oldSize + count);
  convolvePhases(filter_.taps(), phases_.data() + (nextOutput_ - firstEntry_), rowLength_,
                 static_cast<std::size_t>(factor_), count, outputs.data() + oldSize);
  for (std::size_t i = oldSize; i < outputs.size(); ++i) {
    if (!std::isfinite(outputs[i])) {
      throw Exception("filtered sample is not finite");
    }
  }
  nextOutput_ = available;
}

}  // namespace tonalyx::keyfinder
