/*
 * Gives tests a scratch folder and whole-file reads and writes, and can put new content under a
 * path while keeping its inode number. Failing to create the folder or write a file throws, while
 * file system errors during cleanup are dropped.
 */
#include "temp_dir.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
  // real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tonalyx-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder");
  }
  path_ = pattern;
  // Readable and traversable by everyone, so tests that drop privileges in a
  // child process can still reach what the test prepared for them.
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

bool replaceInTheSameInode(const std::string& path, const std::string& bytes) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || ::unlink(path.c_str()) != 0) {
    return false;
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    writeFileBytes(path, bytes);
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino) {
      return true;
    }
    // Renaming instead of deleting keeps this inode in use, so the next attempt has to get a
    // different one.
    std::filesystem::rename(path, path + "." + std::to_string(attempt));
  }
  return false;
}

}  // namespace test_support
