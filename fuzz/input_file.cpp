/*
 * Puts one fuzz input on disk in a newly made folder and keeps the file open while the object
 * lives; a setup step that fails aborts through require.
 */
#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fuzz {

InputFile::InputFile(const std::uint8_t* data, std::size_t size, const char* extension) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr ? temporary : "/tmp") + "/fuzz-XXXXXX";
  require(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");
  folder_ = pattern;
  path_ = folder_ + "/input" + extension;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd_ >= 0, "cannot create the input file");
  // write may take fewer bytes than asked, so each pass resumes at done; size 0 leaves an empty
  // file.
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = ::write(fd_, data + done, size - done);
    require(written > 0, "cannot write the input file");
    done += static_cast<std::size_t>(written);
  }
}

// rmdir removes only an empty folder, so the file must go first.
InputFile::~InputFile() {
  ::close(fd_);
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz target invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz
