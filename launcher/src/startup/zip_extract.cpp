#include "startup/zip_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "fileio/unique_fd.h"

using tonalyx::UniqueFd;

namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// What is unpacked is the user's alone, whatever the archive and the umask
// say: the archive decides only whether a file is executable.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kExecutableMode = 0700;
constexpr mode_t kAnyExecute = 0111;

struct EntryKind {
  bool directory = false;
  bool symlink = false;
  mode_t permissions = 0;  // 0 when the archive stores none
};

// One entry as the archive's central directory declares it.
struct Entry {
  zip_uint64_t index = 0;
  QString name;
  QStringList parts;
  EntryKind kind;
  zip_uint64_t declaredSize = 0;
};

struct PendingLink {
  QStringList parts;  // the link's own path, as components
  QString target;
};

[[noreturn]] void fail(const QString& reason) { throw ArchiveError(reason.toStdString()); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString sizeText(zip_uint64_t bytes) {
  return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1);
}

// The entry's path as clean components; refuses paths that leave the folder.
QStringList safeRelativeParts(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) {
    fail(QStringLiteral("Entry with an absolute or empty path: \"%1\"").arg(name));
  }
  QStringList parts;
  for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) {
      continue;
    }
    if (part == QLatin1String("..")) {
      fail(QStringLiteral("Entry leading outside the target folder: \"%1\"").arg(name));
    }
    parts.append(part);
  }
  if (parts.isEmpty()) {
    fail(QStringLiteral("Entry with an empty path: \"%1\"").arg(name));
  }
  return parts;
}

EntryKind entryKind(zip_t* archive, zip_uint64_t index, const QString& name) {
  EntryKind kind;
  kind.directory = name.endsWith(QLatin1Char('/'));
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    const auto mode = static_cast<mode_t>(attributes >> 16);
    if (S_ISDIR(mode)) {
      kind.directory = true;
    }
    if (S_ISLNK(mode)) {
      kind.symlink = true;
    }
    // Permission bits only: set-id and sticky bits are not honoured.
    kind.permissions = mode & 0777;
  }
  return kind;
}

// Writes below one folder, opened once: every path is resolved from its
// descriptor, never through a link, so a folder that disappears fails the
// extraction instead of being recreated elsewhere.
class FolderWriter {
 public:
  explicit FolderWriter(const QString& folder) : path_(folder) {
    root_ = UniqueFd(::open(QFile::encodeName(folder).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root_.valid()) {
      fail(QStringLiteral("Unable to open \"%1\": %2").arg(folder, systemError()));
    }
    // A folder someone else made is not unpacked into; the user's own is
    // made private, whatever mkdir left under the umask.
    struct stat info {};
    if (::fstat(root_.get(), &info) != 0) {
      fail(QStringLiteral("Unable to open \"%1\": %2").arg(folder, systemError()));
    }
    if (info.st_uid != ::geteuid()) {
      fail(QStringLiteral("\"%1\" belongs to another user").arg(folder));
    }
    if (::fchmod(root_.get(), kFolderMode) != 0) {
      fail(QStringLiteral("Unable to set permissions of \"%1\": %2").arg(folder, systemError()));
    }
  }

  // Opens the folder made of parts (below the root), creating what is missing.
  UniqueFd openFolder(const QStringList& parts) const {
    UniqueFd current(::dup(root_.get()));
    if (!current.valid()) {
      fail(QStringLiteral("Unable to open \"%1\": %2").arg(path_, systemError()));
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
      const QByteArray name = QFile::encodeName(parts[i]);
      if (::mkdirat(current.get(), name.constData(), kFolderMode) == 0) {
        // mkdirat narrows the mode by the umask; the folders below the root
        // are reachable only by this user, so setting it by name is safe.
        if (::fchmodat(current.get(), name.constData(), kFolderMode, 0) != 0) {
          fail(QStringLiteral("Unable to set permissions of \"%1\": %2")
                   .arg(pathOf(parts.first(i + 1)), systemError()));
        }
      } else if (errno != EEXIST) {
        fail(QStringLiteral("Unable to create \"%1\": %2")
                 .arg(pathOf(parts.first(i + 1)), systemError()));
      }
      UniqueFd next(::openat(current.get(), name.constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) {
        fail(QStringLiteral("Unable to open \"%1\": %2")
                 .arg(pathOf(parts.first(i + 1)), systemError()));
      }
      current = std::move(next);
    }
    return current;
  }

  // A folder entry: private, whatever mode the archive stores for it.
  void makeFolder(const QStringList& parts) const {
    const UniqueFd folder = openFolder(parts);
    if (::fchmod(folder.get(), kFolderMode) != 0) {
      fail(QStringLiteral("Unable to set permissions of \"%1\": %2")
               .arg(pathOf(parts), systemError()));
    }
  }

  // Creates the file, hands its descriptor to write, then sets its mode.
  template <typename Write>
  void writeFile(const QStringList& parts, mode_t permissions, Write&& write) const {
    const UniqueFd folder = openFolder(parts.first(parts.size() - 1));
    // O_NOFOLLOW: never write through a link, even one that should not exist.
    UniqueFd file(::openat(folder.get(), QFile::encodeName(parts.last()).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
      fail(QStringLiteral("Unable to create \"%1\": %2").arg(pathOf(parts), systemError()));
    }
    write(file.get());
    const mode_t mode = (permissions & kAnyExecute) != 0 ? kExecutableMode : kFileMode;
    if (::fchmod(file.get(), mode) != 0 || !file.close()) {
      fail(QStringLiteral("Unable to write \"%1\": %2").arg(pathOf(parts), systemError()));
    }
  }

  void makeLink(const QStringList& parts, const QString& target) const {
    const UniqueFd folder = openFolder(parts.first(parts.size() - 1));
    if (::symlinkat(QFile::encodeName(target).constData(), folder.get(),
                    QFile::encodeName(parts.last()).constData()) != 0) {
      fail(QStringLiteral("Unable to create link \"%1\": %2").arg(pathOf(parts), systemError()));
    }
  }

  QString pathOf(const QStringList& parts) const {
    return parts.isEmpty() ? path_ : path_ + QLatin1Char('/') + parts.join(QLatin1Char('/'));
  }

 private:
  QString path_;
  UniqueFd root_;
};

// Hands the entry's bytes to sink chunk by chunk, in a buffer of fixed size;
// a damaged entry (bad CRC, truncated data) fails. The entry may hold no more
// than its declared size: the limits were checked against that size, and a
// header that understates it must not get around them.
template <typename Sink>
void readEntry(zip_t* archive, const Entry& entry, Sink&& sink) {
  ZipFilePtr file(zip_fopen_index(archive, entry.index, 0));
  if (!file) {
    fail(QStringLiteral("Unable to read \"%1\": %2").arg(entry.name, zip_strerror(archive)));
  }
  std::array<char, 64 * 1024> buffer{};
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      fail(QStringLiteral("Unable to read \"%1\": %2")
               .arg(entry.name, zip_file_strerror(file.get())));
    }
    if (count == 0) {
      break;
    }
    total += static_cast<zip_uint64_t>(count);
    if (total > entry.declaredSize) {
      fail(QStringLiteral("\"%1\" holds more data than the archive declares (%2)")
               .arg(entry.name, sizeText(entry.declaredSize)));
    }
    sink(buffer.data(), static_cast<size_t>(count));
  }
}

// A link's target: its size was checked against the limit before.
QString linkTarget(zip_t* archive, const Entry& entry) {
  QByteArray content;
  readEntry(archive, entry, [&content](const char* data, size_t size) {
    content.append(data, static_cast<qsizetype>(size));
  });
  return QString::fromUtf8(content);
}

void writeEntry(zip_t* archive, const Entry& entry, int fd, const QString& path) {
  readEntry(archive, entry, [&](const char* data, size_t left) {
    while (left > 0) {
      const ssize_t written = ::write(fd, data, left);
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        fail(QStringLiteral("Unable to write \"%1\": %2").arg(path, systemError()));
      }
      data += written;
      left -= static_cast<size_t>(written);
    }
  });
}

// Whether the target, read from the folder of the link at linkParts, stays
// below the root; decided on the names alone.
bool staysInside(const QStringList& linkParts, const QString& target) {
  if (target.isEmpty() || target.startsWith(QLatin1Char('/'))) {
    return false;
  }
  QStringList resolved = linkParts.first(linkParts.size() - 1);
  for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..")) {
      if (resolved.isEmpty()) {
        return false;
      }
      resolved.removeLast();
    } else if (part != QLatin1String(".")) {
      resolved.append(part);
    }
  }
  return true;
}

bool isInside(const QString& path, const QString& root) {
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

// A link is created only when its target, read from the link's own folder,
// stays inside the root; after all links exist, each must resolve to an
// existing path inside the root, which also catches chains of links.
void createLinks(const std::vector<PendingLink>& links, const FolderWriter& writer,
                 const QString& root) {
  for (const PendingLink& link : links) {
    if (!staysInside(link.parts, link.target)) {
      fail(QStringLiteral("Symbolic link leading outside the target folder: \"%1\"")
               .arg(link.parts.join(QLatin1Char('/'))));
    }
    writer.makeLink(link.parts, link.target);
  }
  for (const PendingLink& link : links) {
    const QString resolved = QFileInfo(writer.pathOf(link.parts)).canonicalFilePath();
    if (resolved.isEmpty() || !isInside(resolved, root)) {
      fail(QStringLiteral("Symbolic link leading outside the target folder: \"%1\"")
               .arg(link.parts.join(QLatin1Char('/'))));
    }
  }
}

// Every entry with its path, kind and declared size, checked against the
// limits: names that leave the folder, links with overlong targets, files and
// archives too large to unpack all fail here.
std::vector<Entry> checkedEntries(zip_t* archive, const ExtractLimits& limits) {
  std::vector<Entry> entries;
  zip_uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    Entry entry;
    entry.index = static_cast<zip_uint64_t>(i);
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive, entry.index, 0, &status) != 0) {
      fail(QString::fromUtf8(zip_strerror(archive)));
    }
    if ((status.valid & ZIP_STAT_NAME) == 0 || (status.valid & ZIP_STAT_SIZE) == 0) {
      fail(QStringLiteral("Entry %1 declares no name or size").arg(i));
    }
    entry.name = QString::fromUtf8(status.name);
    entry.parts = safeRelativeParts(entry.name);
    entry.kind = entryKind(archive, entry.index, entry.name);
    entry.declaredSize = status.size;
    if (entry.kind.symlink && entry.declaredSize > limits.maxLinkTargetSize) {
      fail(QStringLiteral("Symbolic link \"%1\" has a target of %2 bytes; the limit is %3")
               .arg(entry.name)
               .arg(entry.declaredSize)
               .arg(limits.maxLinkTargetSize));
    }
    if (entry.declaredSize > limits.maxEntrySize) {
      fail(QStringLiteral("\"%1\" is too large to unpack: %2 bytes; the limit for one file is %3")
               .arg(entry.name)
               .arg(entry.declaredSize)
               .arg(sizeText(limits.maxEntrySize)));
    }
    total += entry.declaredSize;  // each at most maxEntrySize: cannot overflow
    if (total > limits.maxTotalSize) {
      fail(QStringLiteral("The archive is too large to unpack: more than %1 in all")
               .arg(sizeText(limits.maxTotalSize)));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

void extractZip(const QString& archivePath, const QString& folder, const ExtractLimits& limits) {
  int errorCode = 0;
  ZipPtr archive(
      zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, errorCode);
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    fail(QStringLiteral("Unable to open \"%1\": %2").arg(archivePath, reason));
  }
  // Nothing is written before every entry has passed.
  const std::vector<Entry> entries = checkedEntries(archive.get(), limits);

  if (::mkdir(QFile::encodeName(folder).constData(), kFolderMode) != 0 && errno != EEXIST) {
    fail(QStringLiteral("Unable to create \"%1\": %2").arg(folder, systemError()));
  }
  const FolderWriter writer(folder);
  const QString root = QFileInfo(folder).canonicalFilePath();

  std::vector<PendingLink> links;
  for (const Entry& entry : entries) {
    if (entry.kind.symlink) {
      // Links come last, so that no file is ever written through one.
      links.push_back({entry.parts, linkTarget(archive.get(), entry)});
    } else if (entry.kind.directory) {
      writer.makeFolder(entry.parts);
    } else {
      writer.writeFile(entry.parts, entry.kind.permissions, [&](int fd) {
        writeEntry(archive.get(), entry, fd, writer.pathOf(entry.parts));
      });
    }
  }
  createLinks(links, writer, root);
}
