#pragma once

#include <string>

namespace cli {

// Collects what the library reports through its log callback while one file
// is processed, so that a failure can be shown next to the file it concerns.
class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // Everything received since the last call, line ends removed, joined with
  // "; ". Empty when nothing was reported.
  std::string take();
};

}  // namespace cli
