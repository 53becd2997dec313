#include "startup/zip_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

#include "core/file_descriptor.h"

namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Unpacked files are never writable by others, whatever the archive says,
// and the process's umask narrows them further.
constexpr mode_t kPermissionMask = 0755;
constexpr mode_t kDefaultFileMode = 0644;
constexpr mode_t kDefaultFolderMode = 0755;
constexpr mode_t kDefaultUmask = 022;

struct EntryKind {
  bool directory = false;
  bool symlink = false;
  mode_t permissions = 0;  // 0 when the archive stores none
};

struct PendingLink {
  QStringList parts;  // the link's own path, as components
  QString target;
};

[[noreturn]] void fail(const QString& reason) { throw ArchiveError(reason.toStdString()); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The process's umask, read without changing it (umask(2) would, for every
// thread at once).
mode_t processUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("Umask:")) {
        bool ok = false;
        const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) {
          return static_cast<mode_t>(value);
        }
      }
    }
  }
  return kDefaultUmask;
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
  FolderWriter(const QString& folder, mode_t umask) : path_(folder), umask_(umask) {
    root_ = FileDescriptor(::open(QFile::encodeName(folder).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root_.valid()) {
      fail(QStringLiteral("Unable to open \"%1\": %2").arg(folder, systemError()));
    }
  }

  // Opens the folder made of parts (below the root), creating what is missing.
  FileDescriptor openFolder(const QStringList& parts) const {
    FileDescriptor current(::dup(root_.get()));
    if (!current.valid()) {
      fail(QStringLiteral("Unable to open \"%1\": %2").arg(path_, systemError()));
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
      const QByteArray name = QFile::encodeName(parts[i]);
      if (::mkdirat(current.get(), name.constData(), kDefaultFolderMode) != 0 && errno != EEXIST) {
        fail(QStringLiteral("Unable to create \"%1\": %2")
                 .arg(pathOf(parts.first(i + 1)), systemError()));
      }
      FileDescriptor next(::openat(current.get(), name.constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) {
        fail(QStringLiteral("Unable to open \"%1\": %2")
                 .arg(pathOf(parts.first(i + 1)), systemError()));
      }
      current = std::move(next);
    }
    return current;
  }

  void makeFolder(const QStringList& parts, mode_t permissions) const {
    const FileDescriptor folder = openFolder(parts);
    // The owner keeps full access so that files can be added and the folder
    // removed later.
    const mode_t mode = permissions != 0 ? (permissions | S_IRWXU) : kDefaultFolderMode;
    if (::fchmod(folder.get(), mode & kPermissionMask & ~umask_) != 0) {
      fail(QStringLiteral("Unable to set permissions of \"%1\": %2")
               .arg(pathOf(parts), systemError()));
    }
  }

  // Creates the file, hands its descriptor to write, then sets its mode.
  template <typename Write>
  void writeFile(const QStringList& parts, mode_t permissions, Write&& write) const {
    const FileDescriptor folder = openFolder(parts.first(parts.size() - 1));
    // O_NOFOLLOW: never write through a link, even one that should not exist.
    FileDescriptor file(::openat(folder.get(), QFile::encodeName(parts.last()).constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
      fail(QStringLiteral("Unable to create \"%1\": %2").arg(pathOf(parts), systemError()));
    }
    write(file.get());
    const mode_t mode = permissions != 0 ? permissions : kDefaultFileMode;
    if (::fchmod(file.get(), mode & kPermissionMask & ~umask_) != 0 || !file.close()) {
      fail(QStringLiteral("Unable to write \"%1\": %2").arg(pathOf(parts), systemError()));
    }
  }

  void makeLink(const QStringList& parts, const QString& target) const {
    const FileDescriptor folder = openFolder(parts.first(parts.size() - 1));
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
  mode_t umask_;
  FileDescriptor root_;
};

// Hands the entry's bytes to sink chunk by chunk; a damaged entry (bad CRC,
// truncated data) fails.
template <typename Sink>
void readEntry(zip_t* archive, zip_uint64_t index, const QString& name, Sink&& sink) {
  ZipFilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) {
    fail(QStringLiteral("Unable to read \"%1\": %2").arg(name, zip_strerror(archive)));
  }
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      fail(QStringLiteral("Unable to read \"%1\": %2").arg(name, zip_file_strerror(file.get())));
    }
    if (count == 0) {
      break;
    }
    sink(buffer.data(), static_cast<size_t>(count));
  }
}

QByteArray entryContent(zip_t* archive, zip_uint64_t index, const QString& name) {
  QByteArray content;
  readEntry(archive, index, name, [&content](const char* data, size_t size) {
    content.append(data, static_cast<qsizetype>(size));
  });
  return content;
}

void writeEntry(zip_t* archive, zip_uint64_t index, const QString& name, int fd,
                const QString& path) {
  readEntry(archive, index, name, [&](const char* data, size_t left) {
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

}  // namespace

void extractZip(const QString& archivePath, const QString& folder) {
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
  if (::mkdir(QFile::encodeName(folder).constData(), kDefaultFolderMode) != 0 && errno != EEXIST) {
    fail(QStringLiteral("Unable to create \"%1\": %2").arg(folder, systemError()));
  }
  const FolderWriter writer(folder, processUmask());
  const QString root = QFileInfo(folder).canonicalFilePath();

  std::vector<PendingLink> links;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(archive.get(), index, 0);
    if (rawName == nullptr) {
      fail(QString::fromUtf8(zip_strerror(archive.get())));
    }
    const QString name = QString::fromUtf8(rawName);
    const QStringList parts = safeRelativeParts(name);
    const EntryKind kind = entryKind(archive.get(), index, name);

    if (kind.symlink) {
      // Links come last, so that no file is ever written through one.
      links.push_back({parts, QString::fromUtf8(entryContent(archive.get(), index, name))});
    } else if (kind.directory) {
      writer.makeFolder(parts, kind.permissions);
    } else {
      writer.writeFile(parts, kind.permissions, [&](int fd) {
        writeEntry(archive.get(), index, name, fd, writer.pathOf(parts));
      });
    }
  }
  createLinks(links, writer, root);
}
