/*
 * Generates sine tones as interleaved float buffers and writes such buffers out as audio files,
 * through libsndfile for the format asked for and through LAME for MP3. The two writers take the
 * same buffer layout and throw std::runtime_error on failure, after releasing their library
 * handle. A separate helper wraps finished MP3 bytes in a RIFF WAV header in memory and leaves
 * writing them to the caller.
 */
#include "audio_fixtures.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <fstream>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace test_support {

std::vector<float> sine(double frequency, double amplitude, double seconds, int sampleRate,
                        int channels) {
  // Rounds instead of truncating, so a product that lands just below a whole number in floating
  // point does not lose a frame.
  const auto frames = static_cast<std::size_t>(std::llround(seconds * sampleRate));
  std::vector<float> samples(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const auto value =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                static_cast<double>(i) / sampleRate));
    for (int c = 0; c < channels; ++c) {
      // Frame i starts at i * channels: in stereo, frame 3 fills elements 6 and 7.
      samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
  }
  return samples;
}

void writeSoundFile(const std::string& path, const std::vector<float>& interleaved, int channels,
                    int sampleRate, int format) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // No handle exists after a failed open, so the null argument asks libsndfile for the error of
    // that open.
    throw std::runtime_error("libsndfile cannot write " + path + ": " + sf_strerror(nullptr));
  }
  // Full scale stays 1.0 for every integer format; values are not clipped
  // unless the format itself cannot hold them.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // A frame is one sample per channel. Integer division drops an incomplete last frame: 5 floats
  // in stereo give 2 frames. The channel count must not be zero.
  const sf_count_t frames =
      static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
  const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
  // Closed before the count is checked, so the throw below cannot leak the handle.
  sf_close(file);
  if (written != frames) {
    throw std::runtime_error("short write to " + path);
  }
}

namespace {
void discardLameOutput(const char*, va_list) {}

struct LameCloser {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
}  // namespace

void writeMp3(const std::string& path, const std::vector<float>& interleaved, int channels,
              int sampleRate, int bitrateKbps, Mp3InfoFrame info) {
  std::unique_ptr<lame_global_flags, LameCloser> lame(lame_init());
  if (!lame) {
    throw std::runtime_error("lame_init failed");
  }
  lame_set_errorf(lame.get(), discardLameOutput);
  lame_set_debugf(lame.get(), discardLameOutput);
  lame_set_msgf(lame.get(), discardLameOutput);
  lame_set_in_samplerate(lame.get(), sampleRate);
  // Equal input and output rates prevent resampling; left unset, LAME may choose a lower output
  // rate for a low bitrate.
  lame_set_out_samplerate(lame.get(), sampleRate);
  lame_set_num_channels(lame.get(), channels);
  lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame.get(), bitrateKbps);
  lame_set_quality(lame.get(), 7);
  // Set in both cases because LAME writes the tag frame by default.
  lame_set_bWriteVbrTag(lame.get(), info == Mp3InfoFrame::With ? 1 : 0);
  if (lame_init_params(lame.get()) < 0) {
    throw std::runtime_error("lame_init_params failed");
  }

  const int frames = static_cast<int>(interleaved.size() / static_cast<std::size_t>(channels));
  // LAME's documented worst case of 1.25 bytes per sample plus 7200, with further room for the
  // flush. 44100 frames give 55125 + 7200 + 16384 = 78709 bytes.
  std::vector<unsigned char> encoded(static_cast<std::size_t>(1.25 * frames + 7200) + 16384);
  int used = 0;
  // The interleaved call steps two floats per frame and would read past the end of a mono buffer.
  if (channels == 1) {
    used = lame_encode_buffer_ieee_float(lame.get(), interleaved.data(), nullptr, frames,
                                         encoded.data(), static_cast<int>(encoded.size()));
  } else {
    used = lame_encode_buffer_interleaved_ieee_float(
        lame.get(), interleaved.data(), frames, encoded.data(), static_cast<int>(encoded.size()));
  }
  // Zero is a valid result: LAME may still hold the samples back until the flush.
  if (used < 0) {
    throw std::runtime_error("lame encoding failed");
  }
  const int flushed =
      lame_encode_flush(lame.get(), encoded.data() + used, static_cast<int>(encoded.size()) - used);
  if (flushed < 0) {
    throw std::runtime_error("lame flush failed");
  }
  if (info == Mp3InfoFrame::With) {
    // The encoder left room for the tag frame at the start; fill it in.
    std::vector<unsigned char> tag(8192);
    // Asked for after the flush, because the tag describes the whole stream. The size check keeps
    // the copy within the encoded bytes, so the total length stays used + flushed.
    const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    if (tagSize == 0 || tagSize > static_cast<std::size_t>(used + flushed)) {
      throw std::runtime_error("lame wrote no Info frame");
    }
    std::copy_n(tag.begin(), tagSize, encoded.begin());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(encoded.data()), used + flushed);
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string mpegInWavBytes(const std::string& mp3, std::uint16_t formatTag) {
  // Low byte first: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
  const auto little = [](std::uint64_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
      bytes += static_cast<char>(value >> (8 * i));
    }
    return bytes;
  };
  // fmt: tag, mono, 44.1 kHz, 16000 bytes/s, block align 1, 0 bits, then the
  // MPEG layer 3 extension (id, flags, block size, frames per block, delay).
  const std::string fmt = little(formatTag, 2) + little(1, 2) + little(44100, 4) +
                          little(16000, 4) + little(1, 2) + little(0, 2) + little(12, 2) +
                          little(1, 2) + little(2, 4) + little(418, 2) + little(1, 2) +
                          little(0, 2);
  // RIFF chunks start at even offsets. The pad byte counts in the RIFF size but not in the data
  // size: 417 MP3 bytes give a data size of 417 and a RIFF size of 50 + 417 + 1 = 468.
  const std::string padding(mp3.size() % 2, '\0');
  const std::string body =
      "WAVEfmt " + little(fmt.size(), 4) + fmt + "data" + little(mp3.size(), 4) + mp3 + padding;
  return "RIFF" + little(body.size(), 4) + body;
}

}  // namespace test_support
