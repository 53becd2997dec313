/*
 * Pulls decoded frames from a reader into a sink through one reused block buffer, stopping at the
 * frame count the sink named in start().
 */
#include "decode/stream_audio_file.h"

#include <algorithm>
#include <vector>

namespace tonalyx {

OpenStatus streamAudioFile(const char* path, BlockSink& sink) {
  const OpenedAudio audio = openAudioFile(path);
  if (audio.status != OpenStatus::opened) {
    return audio.status;
  }
  const std::uint64_t framesRead = streamOpenedAudio(*audio.reader, sink);
  return readingSucceeded(audio, framesRead) ? OpenStatus::opened : OpenStatus::failed;
}

std::uint64_t streamOpenedAudio(BlockReader& reader, BlockSink& sink) {
  const std::uint64_t wanted = sink.start(reader.channels(), reader.sampleRate());
  std::vector<float> block(kBlockFrames * reader.channels());
  std::uint64_t framesRead = 0;
  while (!reader.ended() && framesRead < wanted && sink.keepReading()) {
    // The cap keeps the total within the sink's limit: 5000 wanted frames become requests for
    // 2048, 2048 and 904.
    const auto ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, wanted - framesRead));
    const std::size_t got = reader.read(block.data(), ask);
    // Frames returned along with a fault are dropped and not counted.
    if (reader.failed()) {
      break;
    }
    if (got > 0) {
      sink.add(block.data(), got);
      framesRead += got;
    }
  }
  return framesRead;
}

}  // namespace tonalyx
