#include "tags/atomic_tag_write.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/unique_fd.h"

namespace cli {
namespace {

// The copy until it has been renamed into place: removed unless kept.
class PendingCopy {
 public:
  explicit PendingCopy(std::string path) : path_(std::move(path)) {}
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  ~PendingCopy() {
    if (!kept_) {
      ::unlink(path_.c_str());
    }
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string resolveTarget(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved{::realpath(path.c_str(), nullptr),
                                                             &std::free};
  if (!resolved) {
    fail("cannot resolve the path");
  }
  return resolved.get();
}

std::string folderOf(const std::string& target) {
  const auto slash = target.find_last_of('/');
  return slash == 0 ? std::string{"/"} : target.substr(0, slash);
}

void copyContent(int from, int to, off_t size) {
  off_t offset = 0;
  while (offset < size) {
    const ssize_t copied = ::sendfile(to, from, &offset, static_cast<std::size_t>(size - offset));
    if (copied < 0 && errno == EINTR) {
      continue;
    }
    if (copied <= 0) {
      fail("cannot copy the file");
    }
  }
}

void checkCopy(const std::string& original, const std::string& copy, TagFormat format,
               const std::vector<TagField>& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) {
    names.push_back(field.name);
  }
  const auto written = readTagFields(copy, format, names);
  for (const auto& field : fields) {
    const auto found = written.find(field.name);
    if (found == written.end() || found->second != field.value) {
      throw std::runtime_error("the rewritten file does not read back " + field.name);
    }
  }
  if (!(audioShapeOf(copy, format) == audioShapeOf(original, format))) {
    throw std::runtime_error("the rewritten file's audio does not match the original's");
  }
}

}  // namespace

void writeTagsAtomically(const std::string& path, TagFormat format,
                         const std::vector<TagField>& fields, Id3Version id3Version) {
  const std::string target = resolveTarget(path);
  // Opening for writing proves the file may be changed; nothing is changed.
  const tonalyx::UniqueFd original{
      ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  struct stat status {};
  if (!original || ::fstat(original.get(), &status) != 0) {
    fail("cannot open the file for writing");
  }
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error("not a regular file");
  }

  const auto slash = target.find_last_of('/');
  std::string copyPath =
      target.substr(0, slash + 1) + "." + target.substr(slash + 1, 200) + ".tagging-XXXXXX";
  const tonalyx::UniqueFd copy{::mkostemp(copyPath.data(), O_CLOEXEC)};
  if (!copy) {
    fail("cannot create a file beside the original");
  }
  PendingCopy pending{copyPath};
  copyContent(original.get(), copy.get(), status.st_size);

  writeTagFields(pending.path(), format, fields, id3Version);
  checkCopy(target, pending.path(), format, fields);

  // Keeping the owner needs privileges; without them the copy stays ours.
  if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
    [[maybe_unused]] const int ignored = ::fchown(copy.get(), status.st_uid, status.st_gid);
  }
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  if (::fchmod(copy.get(), status.st_mode & 07777) != 0 || ::futimens(copy.get(), times) != 0 ||
      ::fsync(copy.get()) != 0) {
    fail("cannot finish the rewritten file");
  }
  if (::rename(pending.path().c_str(), target.c_str()) != 0) {
    fail("cannot replace the file");
  }
  pending.keep();
  const tonalyx::UniqueFd folder{
      ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder) {
    ::fsync(folder.get());
  }
}

}  // namespace cli
