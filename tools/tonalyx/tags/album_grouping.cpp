#include "tags/album_grouping.h"

#include <fileref.h>
#include <tpropertymap.h>

#include <filesystem>

namespace cli {
namespace {

std::string firstValue(const TagLib::PropertyMap& properties, const char* name) {
  const auto found = properties.find(name);
  if (found == properties.end() || found->second.isEmpty()) {
    return {};
  }
  return found->second.front().to8Bit(true);
}

std::string albumFromTags(const std::string& path) {
  const TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || file.tag() == nullptr) {
    return {};
  }
  const TagLib::PropertyMap properties = file.file()->properties();
  const std::string album = firstValue(properties, "ALBUM");
  if (album.empty()) {
    return {};
  }
  // Track artists are not used: they differ within a compilation.
  const std::string artist = firstValue(properties, "ALBUMARTIST");
  return artist.empty() ? album : artist + " - " + album;
}

}  // namespace

std::string albumKeyOf(const std::string& path, AlbumBy albumBy) {
  switch (albumBy) {
    case AlbumBy::folder: {
      // The folder the file really lives in: a link elsewhere to a track
      // belongs to the track's album, not to the link's folder.
      std::error_code error;
      auto where = std::filesystem::canonical(path, error);
      if (error) {
        where = std::filesystem::absolute(path, error);
      }
      return (error ? std::filesystem::path(path) : where).parent_path().string();
    }
    case AlbumBy::tag:
      return albumFromTags(path);
    case AlbumBy::none:
      return {};
  }
  return {};
}

}  // namespace cli
