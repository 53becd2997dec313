#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Interleaved sine: every channel carries the same tone.
std::vector<float> sine(double frequency, double amplitude, double seconds, int sampleRate,
                        int channels = 1);

// Writes interleaved floats with libsndfile in the given container and
// sample format, e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_RF64 |
// SF_FORMAT_FLOAT, SF_FORMAT_AIFF | SF_FORMAT_PCM_24 (add SF_ENDIAN_BIG to a
// WAV for RIFX). Throws when libsndfile refuses.
void writeSoundFile(const std::string& path, const std::vector<float>& interleaved, int channels,
                    int sampleRate, int format);

// Whether an MP3 starts with an Info tag frame, which states the encoder's
// delay and padding for gapless decoding.
enum class Mp3InfoFrame { Without, With };

// Encodes interleaved floats (1 or 2 channels) as a constant-bit-rate MP3.
// Throws when the encoder fails.
void writeMp3(const std::string& path, const std::vector<float>& interleaved, int channels,
              int sampleRate, int bitrateKbps = 128, Mp3InfoFrame info = Mp3InfoFrame::Without);

// A RIFF WAV whose data chunk holds the given MP3 stream, announced with
// format tag 0x50 (MPEG) or 0x55 (MPEG layer 3).
std::string mpegInWavBytes(const std::string& mp3, std::uint16_t formatTag);

}  // namespace test_support
