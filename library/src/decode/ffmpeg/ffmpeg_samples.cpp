/*
 * Converts a range of a decoded FFmpeg frame to interleaved floats, whatever sample format the
 * decoder produced. The frame's format picks a packed or a planar copy loop, and the loop's sample
 * type in turn picks the scaling overload. Positions and counts are in frames, one sample per
 * channel, not in single samples.
 */
#include "decode/ffmpeg/ffmpeg_samples.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>

namespace tonalyx {
namespace {

// One sample as a float of full scale 1.0, as FFmpeg's own converter gives it.
float toFloat(std::uint8_t sample) { return (static_cast<int>(sample) - 0x80) * (1.0f / (1 << 7)); }
float toFloat(std::int16_t sample) { return sample * (1.0f / (1 << 15)); }
// The product is taken in double because a float's 24-bit mantissa cannot hold every 32-bit
// sample; rounding happens once, in the cast. The 1u matters: 1 << 31 does not fit a signed int.
float toFloat(std::int32_t sample) { return static_cast<float>(sample * (1.0 / (1u << 31))); }
float toFloat(std::int64_t sample) {
  return static_cast<float>(static_cast<double>(sample) * (1.0 / 9223372036854775808.0));
}
float toFloat(float sample) { return sample; }
// Floating-point samples are not clipped, so peaks beyond 1.0 survive.
float toFloat(double sample) { return static_cast<float>(sample); }

// Packed formats keep all channels interleaved in plane 0, so a start of frame 10 in stereo is
// sample 20.
template <typename Sample>
void copyPacked(const AVFrame& frame, std::size_t first, std::size_t count, float* out) {
  const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
  const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[0]) + first * channels;
  for (std::size_t i = 0; i < count * channels; ++i) {
    out[i] = toFloat(in[i]);
  }
}

// Planar formats hold one plane per channel. In stereo, sample 2 of channel 1 goes to out[2 * 2 +
// 1], which is out[5].
template <typename Sample>
void copyPlanar(const AVFrame& frame, std::size_t first, std::size_t count, float* out) {
  const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
  for (std::size_t channel = 0; channel < channels; ++channel) {
    const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[channel]) + first;
    for (std::size_t i = 0; i < count; ++i) {
      out[i * channels + channel] = toFloat(in[i]);
    }
  }
}

}  // namespace

// The caller keeps first + count within the frame's nb_samples and gives `out` room for count
// times the channel count; neither is checked here.
void copyAsFloats(const AVFrame& frame, std::size_t first, std::size_t count, float* out) {
  switch (static_cast<AVSampleFormat>(frame.format)) {
    case AV_SAMPLE_FMT_U8:
      return copyPacked<std::uint8_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_S16:
      return copyPacked<std::int16_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_S32:
      return copyPacked<std::int32_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_S64:
      return copyPacked<std::int64_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_FLT:
      return copyPacked<float>(frame, first, count, out);
    case AV_SAMPLE_FMT_DBL:
      return copyPacked<double>(frame, first, count, out);
    case AV_SAMPLE_FMT_U8P:
      return copyPlanar<std::uint8_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_S16P:
      return copyPlanar<std::int16_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_S32P:
      return copyPlanar<std::int32_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_S64P:
      return copyPlanar<std::int64_t>(frame, first, count, out);
    case AV_SAMPLE_FMT_FLTP:
      return copyPlanar<float>(frame, first, count, out);
    case AV_SAMPLE_FMT_DBLP:
      return copyPlanar<double>(frame, first, count, out);
    default:
      // No decoder gives another format; silence rather than garbage.
      for (std::size_t i = 0; i < count * static_cast<std::size_t>(frame.ch_layout.nb_channels);
           ++i) {
        out[i] = 0.0f;
      }
  }
}

}  // namespace tonalyx
