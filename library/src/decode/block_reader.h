#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/channel_roles.h"

namespace tonalyx {

// One decoding route opened on a file: the audio's layout, then its frames
// block by block as interleaved floats. A fault that makes the whole file
// undecodable may only show part-way through; failed() then turns true, and
// what was read before must be discarded.
class BlockReader {
 public:
  virtual ~BlockReader() = default;

  std::uint32_t channels() const noexcept { return channels_; }
  std::uint32_t sampleRate() const noexcept { return sampleRate_; }
  // One entry per channel where the file states or its format fixes the
  // layout; empty when nothing tells.
  const std::vector<ChannelRole>& channelRoles() const noexcept { return channelRoles_; }

  // About how many frames the file holds, 0 when unknown; for sizing
  // buffers only.
  virtual std::uint64_t lengthHint() const noexcept = 0;

  // The exact number of frames the header promises (a shorter file fails
  // reading), or 0 when the format announces none.
  virtual std::uint64_t announcedFrames() const noexcept { return 0; }

  // Reads up to maxFrames frames into `out`, which has room for maxFrames ×
  // channels() floats. Returns fewer only once the audio has ended or failed.
  virtual std::size_t read(float* out, std::size_t maxFrames) noexcept = 0;

  // True once every frame has been read, or reading stopped on a fault.
  bool ended() const noexcept { return ended_; }
  bool failed() const noexcept { return failed_; }

 protected:
  void setLayout(std::uint32_t channels, std::uint32_t sampleRate) noexcept {
    channels_ = channels;
    sampleRate_ = sampleRate;
  }
  void setChannelRoles(std::vector<ChannelRole> roles) noexcept {
    channelRoles_ = roles.size() == channels_ ? std::move(roles) : std::vector<ChannelRole>{};
  }
  void endReading() noexcept { ended_ = true; }
  void failReading() noexcept {
    ended_ = true;
    failed_ = true;
  }

 private:
  std::uint32_t channels_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::vector<ChannelRole> channelRoles_;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace tonalyx
