#include "decode/channel_roles.h"

#include <array>

namespace tonalyx {
namespace {

constexpr auto F = ChannelRole::Front;
constexpr auto S = ChannelRole::Surround;
constexpr auto L = ChannelRole::LowFrequency;

using Layouts = std::array<std::vector<ChannelRole>, 8>;

}  // namespace

std::vector<ChannelRole> flacChannelRoles(std::size_t channelCount) {
  // 1 to 8 channels: M; L R; L R C; L R BL BR; L R C BL BR; L R C LFE BL BR;
  // L R C LFE BC SL SR; L R C LFE BL BR SL SR.
  static const Layouts kLayouts = {{{F},
                                    {F, F},
                                    {F, F, F},
                                    {F, F, S, S},
                                    {F, F, F, S, S},
                                    {F, F, F, L, S, S},
                                    {F, F, F, L, S, S, S},
                                    {F, F, F, L, S, S, S, S}}};
  return channelCount >= 1 && channelCount <= 8 ? kLayouts[channelCount - 1]
                                                : std::vector<ChannelRole>{};
}

std::vector<ChannelRole> vorbisChannelRoles(std::size_t channelCount) {
  // 1 to 8 channels: M; L R; L C R; L R RL RR; L C R RL RR; L C R RL RR LFE;
  // L C R SL SR RC LFE; L C R SL SR RL RR LFE.
  static const Layouts kLayouts = {{{F},
                                    {F, F},
                                    {F, F, F},
                                    {F, F, S, S},
                                    {F, F, F, S, S},
                                    {F, F, F, S, S, L},
                                    {F, F, F, S, S, S, L},
                                    {F, F, F, S, S, S, S, L}}};
  return channelCount >= 1 && channelCount <= 8 ? kLayouts[channelCount - 1]
                                                : std::vector<ChannelRole>{};
}

}  // namespace tonalyx
