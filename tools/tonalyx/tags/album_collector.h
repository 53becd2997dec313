#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "report.h"

namespace cli {

// The files of a run that measured well, grouped into albums once the run is
// over: an album's loudness gates the 400 ms blocks of all its tracks
// together, and its peak is the largest true peak of its tracks.
class AlbumCollector {
 public:
  struct Album {
    std::string key;
    std::size_t trackCount = 0;
    std::optional<double> loudness;
    double truePeak = 0.0;
  };
  struct Track {
    FileReport report;
    std::string albumKey;
  };

  explicit AlbumCollector(AlbumBy albumBy) : albumBy_(albumBy) {}

  // Keeps a copy of a report that has no error.
  void add(const FileReport& report);
  // The same, in the album given (empty: none) rather than the one found.
  void add(const FileReport& report, std::string albumKey);
  // Computes the albums; tracks are then in path order.
  void finish();

  const std::vector<Track>& tracks() const { return tracks_; }
  const std::vector<Album>& albums() const { return albums_; }
  // Null for a track that belongs to no album.
  const Album* albumOf(const Track& track) const;

 private:
  AlbumBy albumBy_;
  std::vector<Track> tracks_;
  std::vector<Album> albums_;
  std::map<std::string, std::size_t> albumIndex_;
};

// "album", "files", "album_lufs", "album_true_peak", "album_true_peak_dbtp"
// as one JSON object and line.
std::string albumJsonLine(const AlbumCollector::Album& album);
// The same as one line of text.
std::string albumTextLine(const AlbumCollector::Album& album);

}  // namespace cli
