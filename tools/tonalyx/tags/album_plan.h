#pragma once

#include <string>
#include <vector>

#include "command_line.h"

namespace cli {

// The files a tag run measures and writes, album by album. An album's gain
// is only right when it is measured over all of the album's tracks, so each
// album of a file named on the command line is completed with its other
// files: the rest of the folder the file really lives in (a symbolic link
// counts where it points), or, by tags, the files of the named files'
// folders that carry the same album tags. A file reached under two names is
// listed once.
struct PlannedAlbum {
  // Empty for files that belong to no album (--album-by none, or no album
  // tags): each such file is then an album of its own with no album values.
  std::string key;
  std::vector<std::string> files;
  // How many of `files` were not named by the caller.
  std::size_t added = 0;
};

// The albums of `files` (taggable files, in the order given), each completed
// as above; albums in the order their first file was named.
std::vector<PlannedAlbum> planAlbums(const std::vector<std::string>& files, AlbumBy albumBy);

}  // namespace cli
