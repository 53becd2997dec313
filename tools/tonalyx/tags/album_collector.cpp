/*
 * Gathers the reports without errors, then works out each album's loudness and peak from the
 * levels its tracks carry. Call finish after the last add: it fills the albums and the index that
 * albumOf reads, and it empties the gating blocks of the album tracks, so the loudness can be
 * computed from them only once. The two line functions format a finished album as JSON or as text.
 */
#include "tags/album_collector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "tags/album_grouping.h"
#include "tonalyx/analysis.h"

namespace cli {
namespace {

// Lets the album handles be freed on every way out of finish, including the throw.
struct AlbumDeleter {
  void operator()(tlx_album* album) const { tlx_album_free(album); }
};
using AlbumPtr = std::unique_ptr<tlx_album, AlbumDeleter>;

double peakDecibels(double linear) { return 20.0 * std::log10(linear); }

}  // namespace

void AlbumCollector::add(const FileReport& report) {
  if (!report.error.failed()) {
    tracks_.push_back({report, albumKeyOf(report.path, albumBy_)});
  }
}

void AlbumCollector::add(const FileReport& report, std::string albumKey) {
  if (!report.error.failed()) {
    tracks_.push_back({report, std::move(albumKey)});
  }
}

void AlbumCollector::finish() {
  // Sorting first makes the order in which blocks are added independent of the order in which
  // files finished.
  std::sort(tracks_.begin(), tracks_.end(),
            [](const Track& a, const Track& b) { return a.report.path < b.report.path; });
  std::map<std::string, AlbumPtr> loudness;
  for (Track& track : tracks_) {
    if (track.albumKey.empty()) {
      continue;
    }
    // Creates a null entry the first time a key is seen, which the check below fills with a new
    // album.
    AlbumPtr& album = loudness[track.albumKey];
    if (!album) {
      album.reset(tlx_album_new());
    }
    const TrackLevels& levels = track.report.levels;
    if (!album ||
        tlx_album_add_blocks(album.get(), levels.gatingBlockPowers.data(),
                             levels.gatingBlockPowers.size(), levels.truePeak) != TLX_OK) {
      throw std::bad_alloc();  // the only way adding measured blocks fails
    }
    // The blocks are not needed any more.
    track.report.levels.gatingBlockPowers = {};
  }
  albums_.clear();
  albumIndex_.clear();
  for (const auto& [key, album] : loudness) {
    double lufs = 0.0;
    const bool measured = tlx_album_integrated_loudness(album.get(), &lufs) != 0;
    // Taken before the push, so it is the position the album is about to get.
    albumIndex_[key] = albums_.size();
    albums_.push_back({key, tlx_album_track_count(album.get()),
                       measured ? std::optional(lufs) : std::nullopt, tlx_album_peak(album.get())});
  }
}

// Tracks with an empty key never enter the index and so give null. The pointer refers into albums_
// and holds until finish runs again.
const AlbumCollector::Album* AlbumCollector::albumOf(const Track& track) const {
  const auto found = albumIndex_.find(track.albumKey);
  return found == albumIndex_.end() ? nullptr : &albums_[found->second];
}

std::string albumJsonLine(const AlbumCollector::Album& album) {
  const auto number = [](std::optional<double> value) {
    if (!value) {
      return std::string("null");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", *value);
    return std::string(text);
  };
  // A peak of 0 would give minus infinity, which JSON cannot express, so it is written as null;
  // the linear peak is still written as 0.
  const std::string peakDb =
      album.truePeak > 0.0 ? number(peakDecibels(album.truePeak)) : std::string("null");
  return JsonObject()
      .string("album", album.key)
      .literal("files", std::to_string(album.trackCount))
      .literal("album_lufs", number(album.loudness))
      .literal("album_true_peak", number(album.truePeak))
      .literal("album_true_peak_dbtp", peakDb)
      .line();
}

std::string albumTextLine(const AlbumCollector::Album& album) {
  char loudness[32] = "no signal";
  if (album.loudness) {
    std::snprintf(loudness, sizeof loudness, "%.2f LUFS", *album.loudness);
  }
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.2f dBTP", peakDecibels(album.truePeak));
  return "album " + printable(album.key) + ": " + std::to_string(album.trackCount) + " files, " +
         loudness + ", true peak " + peak + "\n";
}

}  // namespace cli
