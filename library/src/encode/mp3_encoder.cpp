#include "encode/mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <memory>

#include "core/log.h"

namespace tonalyx {

namespace {

void discardReport(const char*, va_list) {}

struct LameCloser {
  void operator()(lame_global_flags* flags) const noexcept { lame_close(flags); }
};
using LameEncoder = std::unique_ptr<lame_global_flags, LameCloser>;

constexpr int kOutputSampleRate = 48000;
constexpr int kBitRateKbps = 32;
constexpr int kEncoderQuality = 5;
// A whole number of 1152-sample MP3 frames.
constexpr std::size_t kEncodeSliceSamples = 1152 * 64;

}  // namespace

std::optional<std::vector<unsigned char>> encodeMonoMp3(std::span<const float> samples,
                                                        std::uint32_t sampleRate,
                                                        std::size_t bufferBytes) {
  LameEncoder lame{lame_init()};
  if (!lame) {
    return std::nullopt;
  }
  // LAME would otherwise print its warnings and errors to the console.
  lame_set_errorf(lame.get(), discardReport);
  lame_set_debugf(lame.get(), discardReport);
  lame_set_msgf(lame.get(), discardReport);

  // Results of the setters are not checked: lame_init_params validates the
  // whole set and rejects what it cannot use.
  lame_set_in_samplerate(lame.get(), static_cast<int>(sampleRate));
  lame_set_num_channels(lame.get(), 1);
  lame_set_out_samplerate(lame.get(), kOutputSampleRate);
  lame_set_brate(lame.get(), kBitRateKbps);
  lame_set_mode(lame.get(), MONO);
  lame_set_quality(lame.get(), kEncoderQuality);
  if (lame_init_params(lame.get()) < 0) {
    logMessage(messages::kFailedToSetParameters);
    return std::nullopt;
  }

  std::vector<unsigned char> encoded(bufferBytes, 0);
  const int capacity = static_cast<int>(std::min<std::size_t>(bufferBytes, INT_MAX));

  // The samples go to LAME in slices: it copies whatever one call gives it
  // into buffers of its own, which for a whole file would double the memory
  // the decoded audio already takes. The stream it produces is the same.
  // A full buffer must not reach LAME: it reads a size of 0 as "unlimited".
  int written = 0;
  for (std::size_t offset = 0; offset < samples.size(); offset += kEncodeSliceSamples) {
    const std::span<const float> slice =
        samples.subspan(offset).first(std::min(kEncodeSliceSamples, samples.size() - offset));
    const int bytes = written == capacity
                          ? -1
                          : lame_encode_buffer_ieee_float(
                                lame.get(), slice.data(), nullptr, static_cast<int>(slice.size()),
                                encoded.data() + written, capacity - written);
    if (bytes < 0) {
      logMessage(messages::kEncodingFailed);
      return std::nullopt;
    }
    written += bytes;
  }
  const int flushed = written == capacity ? -1
                                          : lame_encode_flush(lame.get(), encoded.data() + written,
                                                              capacity - written);
  if (flushed < 0) {
    logMessage(messages::kFlushFailed);
    return std::nullopt;
  }
  encoded.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(flushed));
  return encoded;
}

}  // namespace tonalyx
