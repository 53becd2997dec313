#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with all its
// content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Path of an entry inside the folder, as a string for C interfaces.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Whole content of a file, or an empty string when it cannot be read.
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// Deletes the file at `path` (which must have no other name) and creates
// new ones under its name until one gets its inode number, as a file system
// that hands freed inodes back does; the others are moved aside. False when
// none does soon (file systems that number inodes afresh).
bool replaceInTheSameInode(const std::string& path, const std::string& bytes);

}  // namespace test_support
