#pragma once

#include <cstddef>
#include <vector>

namespace tonalyx {

// What a channel carries, as far as loudness weighting tells channels apart.
enum class ChannelRole {
  Front,         // left, right, centre and the other front and top channels
  Surround,      // side and rear channels
  LowFrequency,  // the LFE channel, which loudness leaves out
};

// The layouts that FLAC and Vorbis (and Opus, which follows Vorbis) fix for
// each channel count from 1 to 8. Empty for other counts.
std::vector<ChannelRole> flacChannelRoles(std::size_t channelCount);
std::vector<ChannelRole> vorbisChannelRoles(std::size_t channelCount);

}  // namespace tonalyx
