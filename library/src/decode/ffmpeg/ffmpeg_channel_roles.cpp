/*
 * Turns an FFmpeg channel layout into one loudness role per channel, in the layout's own order, so
 * index i of the result describes channel i.
 */
#include "decode/ffmpeg/ffmpeg_channel_roles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace tonalyx {
namespace {

ChannelRole roleOf(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2:
      return ChannelRole::LowFrequency;
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_BACK_CENTER:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
      return ChannelRole::Surround;
    // Height, wide and centre channels land here, as does any position not listed above.
    default:
      return ChannelRole::Front;
  }
}

}  // namespace

std::vector<ChannelRole> ffmpegChannelRoles(const AVChannelLayout& layout) {
  if (layout.order != AV_CHANNEL_ORDER_NATIVE && layout.order != AV_CHANNEL_ORDER_CUSTOM) {
    return {};
  }
  std::vector<ChannelRole> roles;
  roles.reserve(static_cast<std::size_t>(layout.nb_channels));
  for (int index = 0; index < layout.nb_channels; ++index) {
    const AVChannel channel = av_channel_layout_channel_from_index(&layout, index);
    // One unnamed channel empties the whole list, since dropping just that entry would shift the
    // roles after it.
    if (channel == AV_CHAN_NONE || channel == AV_CHAN_UNKNOWN) {
      return {};
    }
    roles.push_back(roleOf(channel));
  }
  return roles;
}

}  // namespace tonalyx
