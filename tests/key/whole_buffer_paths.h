#pragma once

#include <cstdint>
#include <string>

namespace whole_buffer {

// intgLoudness and detectKey the way they worked before they streamed: the
// whole file decoded by decodeAudio, then the meter fed in blocks of 2048
// frames, or the whole mix-down handed to KeyFinder::keyOfAudio. The
// reference the streaming paths must match to the bit, and the baseline the
// benchmarks compare them with.
float loudness(const std::string& path);
int key(const std::string& path, std::uint32_t maxSeconds);

}  // namespace whole_buffer
