#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ffmpeg_fixtures {

// Runs a program found on PATH with these arguments, its output discarded;
// returns its exit status, or -1 when it could not be started.
int run(const std::vector<std::string>& argv);

// Whether a program is on PATH.
bool available(const std::string& program);

// Encodes `source` into `target` with the ffmpeg command and the given
// codec options; fails the test when ffmpeg fails.
void encode(const std::string& source, const std::string& target,
            const std::vector<std::string>& codecOptions);

// Encodes a 16-bit WAV into a Musepack SV8 file with the mpcenc command;
// fails the test when it fails.
void encodeMusepack(const std::string& source, const std::string& target);

// The interleaved floats the ffmpeg command decodes from `path`.
std::vector<float> decode(const std::string& path);

// The length in frames that ffprobe reads from the first audio stream's
// header (an MP4's edit list); 0 when it states none.
std::size_t statedFrames(const std::string& path);

}  // namespace ffmpeg_fixtures
