#include "fileio/region_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "file_lock.h"
#include "fileio/file_content.h"
#include "fileio/file_identity.h"
#include "fileio/file_paths.h"
#include "fileio/replace_temporary.h"
#include "fileio/rewrite_checkpoint.h"
#include "fileio/unique_fd.h"
#include "journal_bytes.h"

namespace tonalyx {
namespace {

using journal_bytes::appendIdentity;
using journal_bytes::appendNumber;
using journal_bytes::Reader;

// The format line; the digest at the end tells a whole journal from one cut
// short by a crash while it was written.
constexpr std::string_view kFormatFamily = "tonalyx region journal ";
constexpr std::string_view kFormat = "tonalyx region journal 2\n";
// A region is a tag: far less than this. Larger journals are not ours.
constexpr std::uint64_t kMaxRegionBytes = 256ULL << 20;
// How much of the file on each side of the region the journal's context
// digest covers.
constexpr std::uint64_t kContextBytes = 64 * 1024;

// What a journal records: the file (its identity, length and the digest of
// the bytes around the region, which the overwrite leaves alone) and the
// region's old and new bytes. The context tells the file from another that
// took its inode where the file system keeps no birth times; the two byte
// sets tell a torn overwrite, whose bytes are each old or new, from a region
// someone else wrote.
struct RegionRecord {
  FileIdentity identity;
  std::uint64_t fileSize = 0;
  std::uint64_t offset = 0;
  std::uint64_t contextDigest = 0;
  std::string targetName;
  std::vector<unsigned char> oldBytes;
  std::vector<unsigned char> newBytes;
};

std::vector<unsigned char> serialize(const RegionRecord& record) {
  std::vector<unsigned char> bytes(kFormat.begin(), kFormat.end());
  appendIdentity(bytes, record.identity);
  for (const std::uint64_t value :
       {record.fileSize, record.offset, record.contextDigest,
        std::uint64_t{record.targetName.size()}, std::uint64_t{record.oldBytes.size()}}) {
    appendNumber(bytes, value);
  }
  bytes.insert(bytes.end(), record.targetName.begin(), record.targetName.end());
  bytes.insert(bytes.end(), record.oldBytes.begin(), record.oldBytes.end());
  bytes.insert(bytes.end(), record.newBytes.begin(), record.newBytes.end());
  appendNumber(bytes, bytesDigest(bytes));
  return bytes;
}

bool startsWith(std::span<const unsigned char> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Another version's journal: its whole first line is there, with another
// number. Not ours to judge, nor to remove.
bool isOtherVersion(std::span<const unsigned char> bytes) {
  return !startsWith(bytes, kFormat) && startsWith(bytes, kFormatFamily) &&
         std::find(bytes.begin() + kFormatFamily.size(), bytes.end(), '\n') != bytes.end();
}

// A whole journal of this format, or nothing.
std::optional<RegionRecord> parse(std::span<const unsigned char> bytes) {
  if (bytes.size() < kFormat.size() + 8 || !startsWith(bytes, kFormat)) {
    return std::nullopt;
  }
  Reader tail{bytes.last(8)};
  std::uint64_t digest = 0;
  tail.number(digest);
  const auto covered = bytes.first(bytes.size() - 8);
  if (digest != bytesDigest(covered)) {
    return std::nullopt;
  }
  Reader reader{covered.subspan(kFormat.size())};
  RegionRecord record;
  std::uint64_t nameSize = 0;
  std::uint64_t regionSize = 0;
  std::span<const unsigned char> name;
  std::span<const unsigned char> old;
  std::span<const unsigned char> fresh;
  if (!reader.identity(record.identity) || !reader.number(record.fileSize) ||
      !reader.number(record.offset) || !reader.number(record.contextDigest) ||
      !reader.number(nameSize) || !reader.number(regionSize) || !reader.bytes(nameSize, name) ||
      !reader.bytes(regionSize, old) || !reader.bytes(regionSize, fresh) || reader.left() != 0) {
    return std::nullopt;
  }
  record.targetName.assign(name.begin(), name.end());
  record.oldBytes.assign(old.begin(), old.end());
  record.newBytes.assign(fresh.begin(), fresh.end());
  if (record.targetName.empty() || record.targetName.find('/') != std::string::npos ||
      record.offset > record.fileSize || record.oldBytes.size() > record.fileSize - record.offset) {
    return std::nullopt;
  }
  return record;
}

// The digest of up to kContextBytes on each side of the region of a file of
// `fileSize` bytes; nothing when they cannot be read.
std::optional<std::uint64_t> contextDigest(int fd, std::uint64_t fileSize, std::uint64_t offset,
                                           std::uint64_t regionSize) {
  const std::uint64_t before = std::min(offset, kContextBytes);
  const std::uint64_t end = offset + regionSize;
  const std::uint64_t after = std::min(fileSize - end, kContextBytes);
  std::vector<unsigned char> context(static_cast<std::size_t>(before + after));
  if (!readAllAt(fd, std::span{context}.first(static_cast<std::size_t>(before)),
                 static_cast<off_t>(offset - before)) ||
      !readAllAt(fd, std::span{context}.subspan(static_cast<std::size_t>(before)),
                 static_cast<off_t>(end))) {
    return std::nullopt;
  }
  return bytesDigest(context);
}

// Every byte is the old or the new one at its place: what an overwrite cut
// short leaves, in whatever order its pages reached the disk.
bool isMixOf(std::span<const unsigned char> now, std::span<const unsigned char> old,
             std::span<const unsigned char> fresh) {
  for (std::size_t at = 0; at < now.size(); ++at) {
    if (now[at] != old[at] && now[at] != fresh[at]) {
      return false;
    }
  }
  return true;
}

// Writes the bytes and syncs them; the errno on failure.
int writeAndSync(int fd, std::span<const unsigned char> bytes, std::uint64_t offset) noexcept {
  if (!writeAllAt(fd, bytes, static_cast<off_t>(offset))) {
    return errno != 0 ? errno : EIO;
  }
  reachCheckpoint(RewriteCheckpoint::targetWritten);
  if (::fsync(fd) != 0) {
    return errno;
  }
  reachCheckpoint(RewriteCheckpoint::targetSynced);
  return 0;
}

// The journal, durable under its name, before the file is touched. It is
// locked from its creation on (ReplaceTemporary::create), so no recovery
// takes it for a dead writer's.
int writeJournal(const ReplaceTemporary& journal, const RegionRecord& record,
                 const std::string& folder) {
  if (!journal) {
    return errno != 0 ? errno : EIO;
  }
  if (!writeAllAt(journal.fd(), serialize(record), 0) || ::fsync(journal.fd()) != 0 ||
      !syncFolder(folder)) {
    return errno != 0 ? errno : EIO;
  }
  reachCheckpoint(RewriteCheckpoint::journalSynced);
  return 0;
}

enum class Settled { done, leave };

Settled settle(int folderFd, const RegionRecord& record, std::vector<std::string>& restored) {
  const UniqueFd target{
      ::openat(folderFd, record.targetName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat status {};
  if (!target) {
    // Gone, or replaced by something that is no file: nothing to put back.
    return errno == ENOENT || errno == ELOOP ? Settled::done : Settled::leave;
  }
  if (::fstat(target.get(), &status) != 0 || ::flock(target.get(), LOCK_EX | LOCK_NB) != 0) {
    return Settled::leave;
  }
  const std::optional<FileIdentity> identity = identityOf(target.get());
  if (!identity) {
    return Settled::leave;
  }
  if (!S_ISREG(status.st_mode) || !mayBeSameFile(record.identity, *identity)) {
    return Settled::done;  // another file under that name now, or in that inode
  }
  // Changed by someone else since (or, without birth times, possibly another
  // file in the same inode): left to the user.
  if (static_cast<std::uint64_t>(status.st_size) != record.fileSize ||
      contextDigest(target.get(), record.fileSize, record.offset, record.oldBytes.size()) !=
          record.contextDigest) {
    return Settled::leave;
  }
  std::vector<unsigned char> now(record.oldBytes.size());
  if (!readAllAt(target.get(), now, static_cast<off_t>(record.offset))) {
    return Settled::leave;
  }
  if (now == record.newBytes || now == record.oldBytes) {
    return Settled::done;
  }
  if (!isMixOf(now, record.oldBytes, record.newBytes)) {
    return Settled::leave;  // written over by someone else
  }
  if (!writeAllAt(target.get(), record.oldBytes, static_cast<off_t>(record.offset)) ||
      ::fsync(target.get()) != 0) {
    return Settled::leave;
  }
  restored.push_back(record.targetName);
  return Settled::done;
}

}  // namespace

int overwriteRegion(const std::string& target, int fd, std::uint64_t offset,
                    std::span<const unsigned char> bytes) {
  struct stat status {};
  if (!lockExclusively(fd) || ::fstat(fd, &status) != 0) {
    return errno;
  }
  if (offset + bytes.size() > static_cast<std::uint64_t>(status.st_size)) {
    return EINVAL;
  }
  const std::optional<FileIdentity> identity = identityOf(fd);
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  const std::optional<std::uint64_t> context =
      identity ? contextDigest(fd, fileSize, offset, bytes.size()) : std::nullopt;
  if (!context) {
    return errno != 0 ? errno : EIO;
  }
  RegionRecord record{*identity,
                      fileSize,
                      offset,
                      *context,
                      nameOf(target),
                      std::vector<unsigned char>(bytes.size()),
                      std::vector<unsigned char>(bytes.begin(), bytes.end())};
  if (!readAllAt(fd, record.oldBytes, static_cast<off_t>(offset))) {
    return errno != 0 ? errno : EIO;
  }
  ReplaceTemporary journal = ReplaceTemporary::create(target, TemporaryKind::regionJournal);
  if (const int error = writeJournal(journal, record, folderOf(target)); error != 0) {
    return error;
  }
  if (const int error = writeAndSync(fd, bytes, offset); error != 0) {
    // The old bytes back now; failing that, the journal stays for the next
    // run to do it.
    if (writeAllAt(fd, record.oldBytes, static_cast<off_t>(offset)) && ::fsync(fd) == 0) {
      journal.remove();
    } else {
      journal.keep();
    }
    return error;
  }
  // Should the unlink be lost, the next run finds the new bytes in place and
  // only removes the journal.
  journal.remove();
  reachCheckpoint(RewriteCheckpoint::journalRemoved);
  return 0;
}

std::vector<std::string> recoverInterruptedRegionWrites(int folderFd) {
  std::vector<std::string> restored;
  for (const std::string& name : temporaryNames(folderFd, TemporaryKind::regionJournal)) {
    const UniqueFd journal{
        ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat status {};
    struct stat named {};
    // A live writer holds the lock from the journal's creation to its end.
    if (!journal || ::fstat(journal.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || ::flock(journal.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameInode(status, named) || static_cast<std::uint64_t>(status.st_size) > kMaxRegionBytes) {
      continue;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
    if (!readAllAt(journal.get(), bytes, 0)) {
      continue;
    }
    if (isOtherVersion(bytes)) {
      continue;
    }
    const std::optional<RegionRecord> record = parse(bytes);
    // Cut short: its writer died before it touched the file.
    if (!record || settle(folderFd, *record, restored) == Settled::done) {
      ::unlinkat(folderFd, name.c_str(), 0);
    }
  }
  return restored;
}

}  // namespace tonalyx
