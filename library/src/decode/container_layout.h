#pragma once

#include <cstdint>
#include <optional>

namespace tonalyx {

// What a WAV-family file's own header announces, read by walking its chunks
// independently of the decoder, so that a damaged header is caught before
// the decoder quietly makes the best of it.
struct ContainerHeader {
  // The header ends before the data chunk's size is complete, or the data
  // chunk announces more bytes than remain in the file.
  bool cutShort = false;
  // RIFF, RIFX, RF64, Wave64: the fmt chunk's format tag (for
  // WAVE_FORMAT_EXTENSIBLE, the tag inside its sub-format GUID).
  std::optional<std::uint16_t> formatTag;
  // The sample rate exactly as written (AIFF and AIFC store an 80-bit float).
  std::optional<double> sampleRate;
  // AIFF and AIFC: the sample frames the COMM chunk announces.
  std::optional<std::uint32_t> announcedFrames;
};

// Walks a RIFF/RIFX WAV, RF64 (or BW64), Wave64, AIFF or AIFC file; empty
// when the file starts like none of them. Every size is compared with what
// remains of the file, so no corrupt field can make the walk wrap or run away.
std::optional<ContainerHeader> readContainerHeader(int fd);

}  // namespace tonalyx
