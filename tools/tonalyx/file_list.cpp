#include "file_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "measurements.h"

namespace cli {

std::vector<std::string> expandArguments(const std::vector<std::string>& arguments, bool allowFolders,
                                         std::vector<std::string>& problems) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const auto& argument : arguments) {
    std::error_code error;
    if (!fs::is_directory(argument, error)) {
      files.push_back(argument);
      continue;
    }
    if (!allowFolders) {
      problems.push_back(argument + ": is a folder; name the files themselves");
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator walk(argument, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      std::error_code typeError;
      if (walk->is_regular_file(typeError) && hasAudioExtension(walk->path().string())) {
        found.push_back(walk->path().string());
      }
    }
    if (error) {
      problems.push_back(argument + ": " + error.message());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

}  // namespace cli
