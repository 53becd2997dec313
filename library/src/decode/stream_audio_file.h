#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "decode/open_audio_file.h"

namespace tonalyx {

// Receives a file's frames as they are decoded.
class BlockSink {
 public:
  static constexpr std::uint64_t kAllFrames = std::numeric_limits<std::uint64_t>::max();

  virtual ~BlockSink() = default;

  // Called once, before any block, with the audio's layout; returns how many
  // frames, counted from the start, the sink wants (kAllFrames for all).
  virtual std::uint64_t start(std::uint32_t channels, std::uint32_t sampleRate) = 0;

  // `frames` interleaved frames; never more than kBlockFrames at a time.
  virtual void add(const float* samples, std::size_t frames) = 0;

  // Asked before each block: false stops the reading there (an interrupted
  // batch, say).
  virtual bool keepReading() const { return true; }
};

// Frames per block handed to a sink; every block but the last is full.
inline constexpr std::size_t kBlockFrames = 2048;

// Decodes a file by decodeAudio's rules, with its messages, and hands its
// frames to `sink` block by block. Decoding stops once the sink has the
// frames it wants; until then, a fault anywhere in the file fails the whole
// call (status `failed`) just as it fails decodeAudio, after the sink has
// seen the blocks before it. Returns `opened` when the frames the sink wanted
// were decoded.
OpenStatus streamAudioFile(const char* path, BlockSink& sink);

// The same for a file opened already: hands the reader's frames to `sink`
// until the sink has what it wants or stops, or the stream ends or fails.
// Returns the frames handed over; reader.failed() tells a fault.
std::uint64_t streamOpenedAudio(BlockReader& reader, BlockSink& sink);

}  // namespace tonalyx
