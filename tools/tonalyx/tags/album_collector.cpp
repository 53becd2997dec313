#include "tags/album_collector.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "measure/album_loudness.h"
#include "measure/true_peak_meter.h"
#include "tags/album_grouping.h"

namespace cli {

void AlbumCollector::add(const FileReport& report) {
  if (report.error.empty()) {
    tracks_.push_back({report, albumKeyOf(report.path, albumBy_)});
  }
}

void AlbumCollector::add(const FileReport& report, std::string albumKey) {
  if (report.error.empty()) {
    tracks_.push_back({report, std::move(albumKey)});
  }
}

void AlbumCollector::finish() {
  std::sort(tracks_.begin(), tracks_.end(),
            [](const Track& a, const Track& b) { return a.report.path < b.report.path; });
  std::map<std::string, tonalyx::AlbumLoudness> loudness;
  for (Track& track : tracks_) {
    if (track.albumKey.empty()) {
      continue;
    }
    loudness[track.albumKey].addTrack(track.report.levels.gatingBlockPowers,
                                      track.report.levels.truePeak);
    // The blocks are not needed any more.
    track.report.levels.gatingBlockPowers = {};
  }
  albums_.clear();
  albumIndex_.clear();
  for (const auto& [key, album] : loudness) {
    albumIndex_[key] = albums_.size();
    albums_.push_back({key, album.trackCount(), album.integratedLoudness(), album.peak()});
  }
}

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
  const std::optional<double> peakDb =
      album.truePeak > 0.0 ? std::optional(tonalyx::peakDecibels(album.truePeak)) : std::nullopt;
  return "{\"album\": " + jsonString(album.key) +
         ", \"files\": " + std::to_string(album.trackCount) +
         ", \"album_lufs\": " + number(album.loudness) +
         ", \"album_true_peak\": " + number(album.truePeak) +
         ", \"album_true_peak_dbtp\": " + number(peakDb) + "}\n";
}

std::string albumTextLine(const AlbumCollector::Album& album) {
  char loudness[32] = "no signal";
  if (album.loudness) {
    std::snprintf(loudness, sizeof loudness, "%.2f LUFS", *album.loudness);
  }
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.2f dBTP", tonalyx::peakDecibels(album.truePeak));
  return "album " + printable(album.key) + ": " + std::to_string(album.trackCount) + " files, " +
         loudness + ", true peak " + peak + "\n";
}

}  // namespace cli
