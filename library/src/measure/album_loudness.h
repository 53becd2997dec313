#pragma once

#include <optional>
#include <span>
#include <vector>

namespace tonalyx {

// An album's loudness and peak: the gating blocks of all its tracks are
// gated together, as if the tracks were played one after the other, and the
// peak is the largest of the tracks' peaks.
class AlbumLoudness {
 public:
  void addTrack(std::span<const double> gatingBlockPowers, double peak);

  // LUFS; nothing when no block of any track passes the gates.
  std::optional<double> integratedLoudness() const;
  double peak() const { return peak_; }
  std::size_t trackCount() const { return trackCount_; }

 private:
  std::vector<double> blockPowers_;
  double peak_ = 0.0;
  std::size_t trackCount_ = 0;
};

}  // namespace tonalyx
