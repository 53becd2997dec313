#pragma once

#include <cstdint>
#include <optional>

namespace tonalyx {

// The audio a Musepack SV8 stream holds, as its stream header states it:
// the frames to leave out at the start (the decoder's fixed delay and the
// silence the encoder put before the audio) and the frames that follow.
struct MusepackGapless {
  std::uint64_t skip = 0;
  std::uint64_t frames = 0;
};

// Read from the stream header of the SV8 file open at `fd`; nothing for
// SV7 files or a header that cannot be read.
std::optional<MusepackGapless> readMusepackGapless(int fd) noexcept;

}  // namespace tonalyx
