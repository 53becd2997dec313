/*
 * Appends every track's block powers to one list and gates that list afresh at each query, so
 * tracks may be added between queries.
 */
#include "measure/album_loudness.h"

#include <algorithm>

#include "loudness/block_gating.h"

namespace tonalyx {

void AlbumLoudness::addTrack(std::span<const double> gatingBlockPowers, double peak) {
  blockPowers_.insert(blockPowers_.end(), gatingBlockPowers.begin(), gatingBlockPowers.end());
  peak_ = std::max(peak_, peak);
  ++trackCount_;
}

std::optional<double> AlbumLoudness::integratedLoudness() const {
  return gatedIntegratedLoudness(blockPowers_);
}

}  // namespace tonalyx
