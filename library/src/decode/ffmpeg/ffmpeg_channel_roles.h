#pragma once

#include <vector>

#include "decode/channel_roles.h"

struct AVChannelLayout;

namespace tonalyx {

// The role of each channel of an FFmpeg layout; empty when the layout names
// no channels (an unspecified order), so that loudness falls back on the
// index rule.
std::vector<ChannelRole> ffmpegChannelRoles(const AVChannelLayout& layout);

}  // namespace tonalyx
