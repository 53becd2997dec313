#include "tags/album_plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "file_list.h"
#include "tags/album_grouping.h"
#include "tags/tag_format.h"

namespace cli {
namespace {

using FileId = std::pair<dev_t, ino_t>;

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

std::optional<FileId> idOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return FileId{status.st_dev, status.st_ino};
}

// The folder that holds the file itself, links followed.
std::string realFolderOf(const std::string& path) {
  std::error_code error;
  const auto resolved = std::filesystem::canonical(path, error);
  return (error ? std::filesystem::absolute(path, error) : resolved).parent_path().string();
}

// How to name the files of `folder`: through the folder the caller used for
// a file of it when that file is no link (album/two.mp3 beside album/one.mp3),
// otherwise by the real folder.
std::string namingFolder(const std::string& given, const std::string& realFolder) {
  std::error_code error;
  if (!std::filesystem::is_symlink(given, error)) {
    const auto lexical = std::filesystem::path(given).parent_path();
    return lexical.empty() ? std::string(".") : lexical.string();
  }
  return realFolder;
}

// The taggable audio files directly in `folder` (not below it), sorted.
std::vector<std::string> taggableFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    return found;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') {
      continue;  // hidden files, our own copies and journals among them
    }
    const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && isAudioFileName(path) &&
        tagFormatOf(path)) {
      found.push_back(path);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<PlannedAlbum> planAlbums(const std::vector<std::string>& files, AlbumBy albumBy) {
  std::vector<PlannedAlbum> albums;
  std::map<std::string, std::size_t> albumIndex;
  std::set<FileId> listed;
  // Where each album's other files are looked for, and under which name.
  std::map<std::string, std::map<std::string, std::string>> foldersOf;

  for (const auto& path : files) {
    const auto id = idOf(path);
    if (id && !listed.insert(*id).second) {
      continue;
    }
    const std::string key = albumKeyOf(path, albumBy);
    if (key.empty()) {
      albums.push_back({{}, {path}, 0});
      continue;
    }
    auto [entry, inserted] = albumIndex.try_emplace(key, albums.size());
    if (inserted) {
      albums.push_back({key, {}, 0});
    }
    albums[entry->second].files.push_back(path);
    const std::string realFolder = realFolderOf(path);
    foldersOf[key].try_emplace(realFolder, namingFolder(path, realFolder));
  }

  for (auto& album : albums) {
    if (album.key.empty()) {
      continue;
    }
    for (const auto& [realFolder, naming] : foldersOf[album.key]) {
      for (const auto& name : taggableFilesIn(realFolder)) {
        const std::string path = naming + (naming.ends_with('/') ? "" : "/") +
                                 std::filesystem::path(name).filename().string();
        const auto id = idOf(path);
        if (!id || listed.count(*id) != 0) {
          continue;
        }
        // By folder every file there belongs; by tags only the same album.
        if (albumBy == AlbumBy::tag && albumKeyOf(path, albumBy) != album.key) {
          continue;
        }
        listed.insert(*id);
        album.files.push_back(path);
        ++album.added;
      }
    }
  }
  return albums;
}

}  // namespace cli
