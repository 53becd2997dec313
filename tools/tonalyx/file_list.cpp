/*
 * Expands arguments into the list of files to process and reads such arguments from a list file or
 * standard input. Folders are walked depth first, and files and folders are identified by device
 * and inode rather than by path, so links and repeated arguments do not produce duplicates. One
 * walk object serves a whole expansion, which lets it recognise a file met under an earlier
 * argument. Unreadable folders go to the problems, other omissions to the skipped paths, and the
 * run continues in both cases.
 */
#include "file_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "failure_reason.h"

namespace cli {
namespace {

using FileId = std::pair<dev_t, ino_t>;

bool endsWithIgnoringCase(const std::string& path, const std::string& suffix) {
  // Equal length is refused too, so a file called just ".mp3" does not count as audio.
  if (path.size() <= suffix.size()) {
    return false;
  }
  return std::equal(
      suffix.begin(), suffix.end(), path.end() - static_cast<long>(suffix.size()),
      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Every name a folder walk picks up. The analysis library recognises a
// file by its content, so these only decide what a walk offers it; what
// else a folder holds is listed as skipped.
constexpr std::array<const char*, 23> kAudioExtensions = {
    ".wav", ".w64",  ".rf64", ".bwf", ".aif",  ".aiff", ".aifc", ".mp3",
    ".mp2", ".flac", ".ogg",  ".oga", ".opus", ".m4a",  ".m4b",  ".mp4",
    ".aac", ".alac", ".wv",   ".ape", ".mpc",  ".mp+",  ".wma"};

// Holds the folders and files seen so far. It keeps references to the caller's two lists, which
// must outlive it.
class FolderWalk {
 public:
  FolderWalk(std::vector<std::string>& problems, std::vector<SkippedPath>& skipped)
      : problems_(problems), skipped_(skipped) {}

  // Appends the audio files below `folder`, sorted by name within each folder.
  void walk(const std::string& folder, std::vector<std::string>& files) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
      problems_.push_back(folder + ": " + systemErrorText(errno));
      return;
    }
    // A folder already on the way here (a link pointing back up) or already
    // walked is not walked again.
    if (!visitedFolders_.insert({status.st_dev, status.st_ino}).second) {
      skipped_.push_back({folder, "a folder already searched", false});
      return;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
      problems_.push_back(folder + ": " + systemErrorText(errno));
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    // Directory entries come in no fixed order. Sorting compares bytes, so "B.wav" comes before
    // "a.wav".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // Avoids a double slash for a folder given as "music/". The folder cannot be empty here,
      // because stat fails on an empty path.
      const std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
      struct stat entryStatus {};
      // stat follows links, so a link is judged by what it points to.
      if (::stat(path.c_str(), &entryStatus) != 0) {
        // A dangling link, or an entry gone since the folder was read.
        skipped_.push_back({path, systemErrorText(errno)});
      } else if (S_ISDIR(entryStatus.st_mode)) {
        // Files of a subfolder are appended at its place among the sorted names: a.wav, b/x.wav,
        // c.wav.
        walk(path, files);
      } else if (!S_ISREG(entryStatus.st_mode)) {
        skipped_.push_back({path, "not a regular file"});
      } else if (!isAudioFileName(path)) {
        skipped_.push_back({path, "not an audio file name"});
      } else {
        addFile(path, entryStatus, files);
      }
    }
  }

  // Lists a file unless it was listed before under any name.
  void addFile(const std::string& path, const struct stat& status,
               std::vector<std::string>& files) {
    // Insertion leaves an existing entry untouched, so for a duplicate `first` leads to the path
    // that was listed earlier and can be named in the reason. Hard links are caught as well, since
    // they share an inode.
    const auto [first, isNew] = listedFiles_.insert({{status.st_dev, status.st_ino}, path});
    if (isNew) {
      files.push_back(path);
    } else {
      skipped_.push_back({path, "the same file as " + first->second});
    }
  }

 private:
  std::vector<std::string>& problems_;
  std::vector<SkippedPath>& skipped_;
  std::set<FileId> visitedFolders_;
  std::map<FileId, std::string> listedFiles_;
};

}  // namespace

bool isAudioFileName(const std::string& path) {
  return std::any_of(kAudioExtensions.begin(), kAudioExtensions.end(),
                     [&](const char* extension) { return endsWithIgnoringCase(path, extension); });
}

std::string audioExtensionList() {
  std::string list;
  for (std::size_t i = 0; i < kAudioExtensions.size(); ++i) {
    // Nothing goes before the first extension, " and " before the last, and a comma before the
    // others.
    list += i == 0 ? "" : i + 1 == kAudioExtensions.size() ? " and " : ", ";
    list += kAudioExtensions[i];
  }
  return list;
}

std::vector<std::string> expandArguments(const std::vector<std::string>& arguments,
                                         bool allowFolders, std::vector<std::string>& problems,
                                         std::vector<SkippedPath>& skipped) {
  std::vector<std::string> files;
  FolderWalk walk(problems, skipped);
  for (const std::string& argument : arguments) {
    struct stat status {};
    if (::stat(argument.c_str(), &status) != 0) {
      // A path without a status has no inode to compare, so naming a missing file twice lists it
      // twice.
      files.push_back(argument);  // reported when it is processed
    } else if (S_ISDIR(status.st_mode)) {
      if (allowFolders) {
        walk.walk(argument, files);
      } else {
        problems.push_back(argument + ": is a folder; name the files themselves");
      }
    } else {
      // A file named directly skips the extension test that a folder walk applies, but still takes
      // part in the duplicate check.
      walk.addFile(argument, status, files);
    }
  }
  return files;
}

bool readPathList(const std::string& listPath, std::vector<std::string>& paths, char separator,
                  std::string& problem) {
  // Declared outside the branch so that the stream is still alive while the loop reads through the
  // pointer.
  std::ifstream file;
  std::istream* in = &std::cin;
  if (listPath != "-") {
    file.open(listPath);
    if (!file) {
      problem = "cannot read the list of files: " + systemErrorText(errno);
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line, separator)) {
    // Lists with CR LF line ends would otherwise give names ending in a carriage return. With NUL
    // separators the character is kept as part of the name.
    if (separator == '\n' && !line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // Can only be true when splitting at newlines, as a NUL separator is consumed by getline.
    // Paths read before this point stay in `paths`.
    if (line.find('\0') != std::string::npos) {
      problem = "the list of files holds NUL bytes; read it with -0";
      return false;
    }
    if (!line.empty()) {
      paths.push_back(line);
    }
  }
  // Reaching the end also sets the stream's fail bit, so only bad() tells a read error from a
  // normal end.
  if (in->bad()) {
    problem = "cannot read the list of files";
    return false;
  }
  return true;
}

}  // namespace cli
