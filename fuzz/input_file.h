#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The fuzzer's input as a file with a given extension in a private folder,
// both removed on destruction. The library reads files by name, so every
// input takes this short way through the file system.
class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size, const char* extension);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const char* path() const { return path_.c_str(); }
  // The open descriptor of the file, for code that reads descriptors.
  int fd() const { return fd_; }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

// Aborts (and so makes libFuzzer report the input) when a condition that
// must hold does not.
void require(bool condition, const char* what);

}  // namespace fuzz
