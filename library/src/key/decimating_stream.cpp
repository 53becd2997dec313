#include "key/decimating_stream.h"

#include <algorithm>
#include <cmath>

#include "core/vector_clones.h"
#include "key/exception.h"

namespace tonalyx::keyfinder {

namespace {

constexpr auto kSignedDelay = static_cast<std::int64_t>(LowPassFilter::kDelay);

// One division per sample (each input scaled by the gain before the taps),
// side by side on the widest vectors the CPU has.
TONALYX_VECTOR_CLONES
void divideEach(const double* input, std::size_t count, double divisor, double* out) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = input[i] / divisor;
  }
}

}  // namespace

DecimatingStream::DecimatingStream(const LowPassFilter& filter, unsigned factor)
    : filter_(filter),
      factor_(factor),
      window_(LowPassFilter::kDelay, 0.0),
      windowStart_(-kSignedDelay) {
  if (factor == 0) {
    throw Exception("decimation factor must be positive");
  }
}

void DecimatingStream::add(std::span<const double> input, std::vector<double>& outputs) {
  // Inputs before the window (between the spans of two outputs, when the
  // factor exceeds the tap count) are read by no output and are not kept.
  const auto first = static_cast<std::int64_t>(received_);
  const auto skip = static_cast<std::size_t>(
      std::clamp<std::int64_t>(windowStart_ - first, 0, static_cast<std::int64_t>(input.size())));
  const std::size_t size = window_.size();
  window_.resize(size + input.size() - skip);
  divideEach(input.data() + skip, input.size() - skip, filter_.gain(), window_.data() + size);
  received_ += input.size();
  // Only inputs in whole groups are sure to be kept by finish(), so only
  // outputs that read nothing beyond them are computed now.
  emitUpTo(received_ / factor_ * factor_, outputs);
}

void DecimatingStream::finish(std::vector<double>& outputs) {
  const std::uint64_t kept = received_ / factor_ * factor_;
  const std::uint64_t count = received_ / factor_;
  if (count == nextOutput_) {
    return;
  }
  // Zeros stand for the dropped partial group and everything after it, up to
  // the last tap of the last output.
  const std::int64_t keptInWindow =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(kept) - windowStart_);
  window_.resize(std::min<std::size_t>(window_.size(), static_cast<std::size_t>(keptInWindow)));
  const std::uint64_t end = (count - 1) * factor_ + LowPassFilter::kDelay + 1;
  window_.resize(static_cast<std::size_t>(static_cast<std::int64_t>(end) - windowStart_), 0.0);
  emitUpTo(end, outputs);
}

void DecimatingStream::emitUpTo(std::uint64_t end, std::vector<double>& outputs) {
  // Output o reads inputs o·factor − delay .. o·factor + delay.
  if (end <= LowPassFilter::kDelay) {
    return;
  }
  const std::uint64_t available = (end - 1 - LowPassFilter::kDelay) / factor_ + 1;
  if (available <= nextOutput_) {
    return;
  }
  const std::size_t count = static_cast<std::size_t>(available - nextOutput_);
  const std::int64_t first = static_cast<std::int64_t>(nextOutput_ * factor_) - kSignedDelay;
  const std::size_t oldSize = outputs.size();
  outputs.resize(oldSize + count);
  filter_.convolveDecimated(window_.data() + (first - windowStart_), count, factor_,
                            outputs.data() + oldSize);
  for (std::size_t i = oldSize; i < outputs.size(); ++i) {
    if (!std::isfinite(outputs[i])) {
      throw Exception("filtered sample is not finite");
    }
  }
  nextOutput_ = available;

  // Drop the inputs that no later output reads.
  const std::int64_t nextStart = static_cast<std::int64_t>(nextOutput_ * factor_) - kSignedDelay;
  const auto drop =
      std::min<std::int64_t>(nextStart - windowStart_, static_cast<std::int64_t>(window_.size()));
  window_.erase(window_.begin(), window_.begin() + drop);
  windowStart_ = nextStart;
}

}  // namespace tonalyx::keyfinder
