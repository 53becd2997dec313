#include "tempo/onset_envelope.h"

#include <algorithm>
#include <cmath>

namespace tonalyx::tempo {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
constexpr double kEnvelopeRate = 172.0;
// Above this the flux sees mostly cymbal noise and aliasing from the crude
// decimation.
constexpr double kHighestFluxHz = 11000.0;
// Log compression: quiet passages still count, loud ones do not swamp.
constexpr float kCompression = 1000.0f;

}  // namespace

OnsetEnvelope::OnsetEnvelope(std::uint32_t sampleRate)
    : decimation_(std::max<std::uint32_t>(1, sampleRate / kTargetRate)),
      frame_(SpectrumFrames::kFrameSize, 0.0f),
      power_(SpectrumFrames::kBins),
      previous_(SpectrumFrames::kBins),
      current_(SpectrumFrames::kBins) {
  const double internalRate = static_cast<double>(sampleRate) / decimation_;
  hop_ =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(internalRate / kEnvelopeRate)));
  envelopeRate_ = internalRate / static_cast<double>(hop_);
  const double binHz = internalRate / SpectrumFrames::kFrameSize;
  fluxBins_ = std::min(SpectrumFrames::kBins, static_cast<std::size_t>(kHighestFluxHz / binHz) + 1);
  out_.reserve(64);
}

std::span<const float> OnsetEnvelope::add(const float* samples, std::uint32_t channels,
                                          std::size_t frames) {
  out_.clear();
  if (channels == 0) {
    return out_;
  }
  const float scale = 1.0f / static_cast<float>(channels * decimation_);
  for (std::size_t i = 0; i < frames; ++i) {
    const float* frame = samples + i * channels;
    float mixed = 0.0f;
    for (std::uint32_t c = 0; c < channels; ++c) {
      mixed += frame[c];
    }
    sum_ += std::isfinite(mixed) ? mixed * scale : 0.0f;
    if (++grouped_ == decimation_) {
      addMono(sum_);
      sum_ = 0.0f;
      grouped_ = 0;
    }
  }
  return out_;
}

void OnsetEnvelope::addMono(float sample) {
  // frame_ shifts by a hop at a time; the new samples go to its end.
  const std::size_t size = frame_.size();
  frame_[size - hop_ + fresh_] = sample;
  if (++fresh_ < hop_) {
    return;
  }
  fresh_ = 0;
  completeFrame();
  std::copy(frame_.begin() + static_cast<std::ptrdiff_t>(hop_), frame_.end(), frame_.begin());
}

void OnsetEnvelope::completeFrame() {
  spectrum_.power(frame_, power_);
  constexpr float kFullScale = SpectrumFrames::kFrameSize / 4.0f;  // a full-scale sine's peak bin
  constexpr float kNormalised = kCompression / (kFullScale * kFullScale);
  for (std::size_t bin = 0; bin < fluxBins_; ++bin) {
    current_[bin] = std::log1p(kNormalised * power_[bin]);
  }
  float flux = 0.0f;
  if (havePrevious_) {
    for (std::size_t bin = 0; bin < fluxBins_; ++bin) {
      flux += std::max(0.0f, current_[bin] - previous_[bin]);
    }
  }
  havePrevious_ = true;
  std::swap(previous_, current_);
  out_.push_back(flux);
}

}  // namespace tonalyx::tempo
