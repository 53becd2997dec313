#include "tags/atomic_tag_write.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/unique_fd.h"
#include "failure_reason.h"
#include "tags/audio_region.h"
#include "tags/file_attributes.h"
#include "tags/tagging_copy.h"

namespace cli {
namespace {

// The copy is made in pieces of this size, so that a stop is noticed.
constexpr std::size_t kCopyPiece = 8U << 20;

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + systemErrorText(error));
}

void checkStop(const TagWriteOptions& options) {
  if (options.stop != nullptr && options.stop->load()) {
    throw std::runtime_error("interrupted");
  }
}

std::string resolveTarget(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved{::realpath(path.c_str(), nullptr),
                                                             &std::free};
  if (!resolved) {
    fail("cannot resolve the path", errno);
  }
  return resolved.get();
}

std::string folderOf(const std::string& target) {
  const auto slash = target.find_last_of('/');
  return slash == 0 ? std::string{"/"} : target.substr(0, slash);
}

void copyContent(int from, int to, off_t size, const TagWriteOptions& options) {
  off_t offset = 0;
  while (offset < size) {
    checkStop(options);
    const auto piece = std::min<std::size_t>(kCopyPiece, static_cast<std::size_t>(size - offset));
    const ssize_t copied = ::sendfile(to, from, &offset, piece);
    if (copied < 0 && errno == EINTR) {
      continue;
    }
    if (copied < 0) {
      fail("cannot copy the file", errno);
    }
    if (copied == 0) {
      throw std::runtime_error("the file changed while it was being tagged");
    }
  }
}

FileIdentity statusOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    fail("cannot read the file's status", errno);
  }
  return identityOf(status);
}

void checkCopy(int originalFd, const TaggingCopy& copy, TagFormat format,
               const std::vector<TagField>& fields, const std::vector<std::string>& removed) {
  std::vector<std::string> names = removed;
  for (const auto& field : fields) {
    names.push_back(field.name);
  }
  const auto written = readTagFields(copy.fd(), copy.path(), format, names);
  for (const auto& field : fields) {
    const auto found = written.find(field.name);
    if (found == written.end() || found->second != field.value) {
      throw std::runtime_error("the rewritten file does not read back " + field.name);
    }
  }
  for (const auto& name : removed) {
    if (written.count(name) != 0) {
      throw std::runtime_error("the rewritten file still holds " + name);
    }
  }
  if (!apeGainFields(copy.fd(), copy.path(), format).empty()) {
    throw std::runtime_error("the rewritten file still holds APEv2 gain fields");
  }
  // The bytes themselves, not only the duration, rate and channels that a
  // cut-short file can still announce.
  if (!sameAudio(originalFd, copy.fd(), format)) {
    throw std::runtime_error("the rewritten file's audio differs from the original's");
  }
}

}  // namespace

FileIdentity identityOf(const struct stat& status) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::uint64_t>(status.st_size);
  identity.mtimeNs =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return identity;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return identityOf(status);
}

void writeTagsAtomically(const std::string& path, TagFormat format,
                         const std::vector<TagField>& fields, const TagWriteOptions& options) {
  const std::string target = resolveTarget(path);
  // Opening for writing proves the file may be changed; nothing is changed.
  const tonalyx::UniqueFd original{
      ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!original) {
    fail("cannot open the file for writing", errno);
  }
  struct stat status {};
  if (::fstat(original.get(), &status) != 0) {
    fail("cannot open the file for writing", errno);
  }
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error("not a regular file");
  }
  if (status.st_nlink > 1) {
    // A copy renamed over one name would leave the others with the old
    // content: two files where there was one.
    throw std::runtime_error("the file has " + std::to_string(status.st_nlink) +
                             " names (hard links), which a rewritten copy would separate; "
                             "not written");
  }
  const FileIdentity before = identityOf(status);
  if (options.measured && before != *options.measured) {
    throw std::runtime_error("the file changed after it was measured");
  }
  checkStop(options);

  TaggingCopy copy(target);
  copyContent(original.get(), copy.fd(), status.st_size, options);
  if (statusOf(original.get()) != before) {
    throw std::runtime_error("the file changed while it was being tagged");
  }
  if (format == TagFormat::Mp3 || format == TagFormat::Flac) {
    clearMissingId3v2Footer(copy.fd());
  }

  writeTagFields(copy.fd(), copy.path(), format, fields, options.id3Version, options.stop,
                 options.remove);
  checkStop(options);
  checkCopy(original.get(), copy, format, fields, options.remove);

  keepAttributes(original.get(), status, copy.fd(), options.preserveTimes);
  if (::fsync(copy.fd()) != 0) {
    fail("cannot write the copy to disk", errno);
  }
  copy.closeForWriting();
  checkStop(options);

  // The last moment to notice a file changed or replaced since it was opened.
  const auto named = identityOf(target);
  if (statusOf(original.get()) != before || !named || *named != before) {
    throw std::runtime_error("the file changed while it was being tagged");
  }
  if (::rename(copy.path().c_str(), target.c_str()) != 0) {
    fail("cannot replace the file", errno);
  }
  copy.keep();
  // The file is replaced: what follows only makes the rename durable sooner.
  const tonalyx::UniqueFd folder{
      ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder) {
    ::fsync(folder.get());
  }
}

}  // namespace cli
