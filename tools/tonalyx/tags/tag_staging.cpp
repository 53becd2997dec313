/*
 * Copies a file into an anonymous memory file and later finds the span in which an edited version
 * differs from the original. The constructor makes the copy piece by piece, and the descriptor is
 * then open to outside changes. size() therefore asks the system each time, while bytes() maps the
 * content once and keeps that view. changedRange works on two plain descriptors and needs no
 * staging object.
 */
#include "tags/tag_staging.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure_reason.h"
#include "fileio/file_content.h"

namespace cli {
namespace {

// The copy is made in pieces of this size, so that a stop is noticed.
constexpr std::size_t kCopyPiece = 8U << 20;
// Compared in blocks of this size.
constexpr std::size_t kCompareBlock = 256U << 10;

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + systemErrorText(error));
}

// The block's size sets how much is read. A failure that leaves errno at 0 is reported as EIO, so
// that the message still carries a reason.
void readBlock(int fd, std::vector<unsigned char>& block, std::uint64_t offset) {
  if (!tonalyx::readAllAt(fd, block, static_cast<off_t>(offset))) {
    fail("cannot read the file", errno != 0 ? errno : EIO);
  }
}

}  // namespace

TagStaging::TagStaging(int originalFd, off_t size, const std::atomic<bool>* stop)
    : fd_(::memfd_create("tonalyx-tagging", MFD_CLOEXEC)) {
  if (!fd_) {
    fail("cannot make room for the tagged file", errno);
  }
  off_t offset = 0;
  while (offset < size) {
    if (stop != nullptr && stop->load()) {
      throw std::runtime_error("interrupted");
    }
    const auto piece = std::min<std::size_t>(kCopyPiece, static_cast<std::size_t>(size - offset));
    // sendfile advances offset itself by what it copied, so a short copy or an interrupted call
    // simply goes round again. The original descriptor's own position does not move.
    const ssize_t copied = ::sendfile(fd_.get(), originalFd, &offset, piece);
    if (copied < 0 && errno == EINTR) {
      continue;
    }
    if (copied < 0) {
      fail("cannot copy the file", errno);
    }
    // Nothing left to copy before size is reached means the original has become shorter; without
    // this check the loop would never end.
    if (copied == 0) {
      throw std::runtime_error("the file changed while it was being tagged");
    }
  }
}

std::uint64_t TagStaging::size() const {
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0) {
    fail("cannot read the tagged file's size", errno);
  }
  return static_cast<std::uint64_t>(status.st_size);
}

// The length is fixed by the first call that maps, so call this only once the staged content is
// final. Empty content returns early because mmap refuses a length of zero.
std::span<const unsigned char> TagStaging::bytes() {
  const auto length = static_cast<std::size_t>(size());
  if (length == 0) {
    return {};
  }
  if (mapping_.address == nullptr) {
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_.get(), 0);
    if (address == MAP_FAILED) {
      fail("cannot read the tagged file", errno);
    }
    mapping_.address = address;
    mapping_.length = length;
  }
  return {static_cast<const unsigned char*>(mapping_.address), mapping_.length};
}

TagStaging::Mapping::~Mapping() {
  if (address != nullptr) {
    ::munmap(address, length);
  }
}

// Only the outer bounds are kept, so equal bytes between two differences count as changed.
// Differences at bytes 10 and 300000 give offset 10 and length 299991.
ChangedRange changedRange(int originalFd, int stagedFd, std::uint64_t size) {
  std::vector<unsigned char> original(kCompareBlock);
  std::vector<unsigned char> staged(kCompareBlock);
  std::optional<std::uint64_t> first;
  std::uint64_t last = 0;
  for (std::uint64_t offset = 0; offset < size; offset += kCompareBlock) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCompareBlock, size - offset));
    original.resize(length);
    staged.resize(length);
    readBlock(originalFd, original, offset);
    readBlock(stagedFd, staged, offset);
    if (original == staged) {
      continue;
    }
    const auto [from, to] = std::mismatch(original.begin(), original.end(), staged.begin());
    if (!first) {
      first = offset + static_cast<std::uint64_t>(from - original.begin());
    }
    // Walks back to just past the block's last difference. The blocks are known to differ, so end
    // stays above 0.
    std::size_t end = length;
    while (end > 0 && original[end - 1] == staged[end - 1]) {
      --end;
    }
    last = offset + end;
  }
  return first ? ChangedRange{*first, last - *first} : ChangedRange{};
}

}  // namespace cli
