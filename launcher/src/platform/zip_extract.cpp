/*
 * Unpacks a zip archive into a folder and refuses entries that would land outside it. Every
 * failure is thrown as ArchiveError. extractZip walks the entries in archive order: it cleans each
 * name, reads the kind and permissions, then creates the folder or writes the file at once, while
 * symbolic links are only collected. createLinks makes them after the last entry and checks where
 * each one ends up. The path checks compare against the canonical root, so the folder has to exist
 * before the walk begins. What was written before a failure stays on disk for the caller to
 * remove.
 */
#include "platform/zip_extract.h"

#include <QDir>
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

// Discarding closes the archive without writing anything back, which suits one opened read-only.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Both flags can be set for one entry; extractZip tests symlink first, so the link wins.
struct EntryKind {
  bool directory = false;
  bool symlink = false;
  mode_t permissions = 0;  // 0 when the archive stores none
};

// The path is already cleaned by safeRelativePath; the target is the raw text from the archive and
// is checked only in createLinks.
struct PendingLink {
  QString relativePath;
  QString target;
};

[[noreturn]] void fail(const QString& reason) { throw ArchiveError(reason.toStdString()); }

// Reads errno, so call it before anything else can overwrite the value.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The entry's path as clean relative components; refuses paths that leave
// the folder.
QString safeRelativePath(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) {
    fail(QStringLiteral("Entry with an absolute or empty path: \"%1\"").arg(name));
  }
  QStringList parts;
  // Empty and "." parts are dropped, so "a//b/./c/" becomes "a/b/c".
  for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      fail(QStringLiteral("Entry leading outside the target folder: \"%1\"").arg(name));
    }
    parts.append(part);
  }
  // Reached by names such as "." or "./", which would otherwise stand for the root itself.
  if (parts.isEmpty()) fail(QStringLiteral("Entry with an empty path: \"%1\"").arg(name));
  return parts.join(QLatin1Char('/'));
}

EntryKind entryKind(zip_t* archive, zip_uint64_t index, const QString& name) {
  EntryKind kind;
  // The trailing slash is looked up in the raw name, since the cleaned path has lost it.
  kind.directory = name.endsWith(QLatin1Char('/'));
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    // On Unix entries the upper 16 bits hold the file mode: 0x81ED0000 gives 0x81ED, octal
    // 0100755, a regular file with permissions 0755.
    const auto mode = static_cast<mode_t>(attributes >> 16);
    if (S_ISDIR(mode)) kind.directory = true;
    if (S_ISLNK(mode)) kind.symlink = true;
    // Permission bits only: set-id bits from an archive are not honoured.
    kind.permissions = mode & 0777;
  }
  return kind;
}

// The added slash keeps siblings out: "/data/app2" is not inside "/data/app". Compares text only,
// so both paths must be clean.
bool isInside(const QString& path, const QString& root) {
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Hands the entry's bytes to sink chunk by chunk; a damaged entry (bad CRC,
// truncated data) fails.
template <typename Sink>
void readEntry(zip_t* archive, zip_uint64_t index, const QString& name, Sink&& sink) {
  ZipFilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) fail(QStringLiteral("Unable to read \"%1\": %2").arg(name, zip_strerror(archive)));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      fail(QStringLiteral("Unable to read \"%1\": %2").arg(name, zip_file_strerror(file.get())));
    }
    // Zero marks the end of the entry. Reading up to it matters, because libzip checks the CRC
    // only when the data runs out.
    if (count == 0) break;
    sink(buffer.data(), static_cast<size_t>(count));
  }
}

QByteArray entryContent(zip_t* archive, zip_uint64_t index, const QString& name) {
  QByteArray content;
  readEntry(archive, index, name,
            [&content](const char* data, size_t size) { content.append(data, static_cast<qsizetype>(size)); });
  return content;
}

// The file is open to its owner alone while it is being filled and gets its final mode last. An
// earlier file at the same path is overwritten.
void writeRegularFile(zip_t* archive, zip_uint64_t index, const QString& name, const QString& path,
                      mode_t permissions) {
  const QByteArray nativePath = QFile::encodeName(path);
  // O_NOFOLLOW: never write through a link, even one that should not exist.
  FileDescriptor target(::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.valid()) fail(QStringLiteral("Unable to create \"%1\": %2").arg(path, systemError()));
  readEntry(archive, index, name, [&](const char* data, size_t left) {
    while (left > 0) {
      // write may take only part of the data: if 40000 of 65536 bytes go out, the loop goes on
      // with the other 25536.
      const ssize_t written = ::write(target.get(), data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        fail(QStringLiteral("Unable to write \"%1\": %2").arg(path, systemError()));
      }
      data += written;
      left -= static_cast<size_t>(written);
    }
  });
  // fchmod is not narrowed by the umask. The result of closing is checked too, as some write
  // errors show up only then.
  if (::fchmod(target.get(), permissions != 0 ? permissions : 0644) != 0 || !target.close()) {
    fail(QStringLiteral("Unable to write \"%1\": %2").arg(path, systemError()));
  }
}

// A link is created only when its target, read from the link's own folder,
// stays inside the root; after all links exist, each must resolve to an
// existing path inside the root, which also catches chains of links.
void createLinks(const std::vector<PendingLink>& links, const QString& root) {
  const QDir rootDir(root);
  for (const PendingLink& link : links) {
    const QString linkFolder = QFileInfo(rootDir.filePath(link.relativePath)).path();
    // Worked out on the text alone: for the link "a/b/l", the target "../../c" gives "c" in the
    // root and passes, while "../../../c" climbs above it and fails.
    if (link.target.isEmpty() || link.target.startsWith(QLatin1Char('/')) ||
        !isInside(QDir::cleanPath(linkFolder + QLatin1Char('/') + link.target), root)) {
      fail(QStringLiteral("Symbolic link leading outside the target folder: \"%1\"").arg(link.relativePath));
    }
    // The link's folder may itself lie behind a link made earlier in this loop, which the text
    // check cannot see; the canonical path can.
    if (!QDir().mkpath(linkFolder) || !isInside(QFileInfo(linkFolder).canonicalFilePath(), root)) {
      fail(QStringLiteral("Symbolic link leading outside the target folder: \"%1\"").arg(link.relativePath));
    }
    const QString path = rootDir.filePath(link.relativePath);
    // symlink fails if the path exists, so a link entry never replaces an unpacked file or another
    // link.
    if (::symlink(QFile::encodeName(link.target).constData(), QFile::encodeName(path).constData()) != 0) {
      fail(QStringLiteral("Unable to create link \"%1\": %2").arg(path, systemError()));
    }
  }
  // A separate pass, since a link may point to one created after it. A link to nothing has an
  // empty canonical path and is refused as well.
  for (const PendingLink& link : links) {
    const QString resolved = QFileInfo(rootDir.filePath(link.relativePath)).canonicalFilePath();
    if (resolved.isEmpty() || !isInside(resolved, root)) {
      fail(QStringLiteral("Symbolic link leading outside the target folder: \"%1\"").arg(link.relativePath));
    }
  }
}

}  // namespace

void extractZip(const QString& archivePath, const QString& folder) {
  int errorCode = 0;
  ZipPtr archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, errorCode);
    // The message belongs to the error object, so it is copied before zip_error_fini frees it.
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    fail(QStringLiteral("Unable to open \"%1\": %2").arg(archivePath, reason));
  }
  if (!QDir().mkpath(folder)) fail(QStringLiteral("Unable to create \"%1\"").arg(folder));
  // Taken after mkpath, because the canonical path of a missing folder is empty.
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QDir rootDir(root);

  std::vector<PendingLink> links;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(archive.get(), index, 0);
    if (rawName == nullptr) fail(QString::fromUtf8(zip_strerror(archive.get())));
    const QString name = QString::fromUtf8(rawName);
    const QString relativePath = safeRelativePath(name);
    const EntryKind kind = entryKind(archive.get(), index, name);
    const QString path = rootDir.filePath(relativePath);

    if (kind.symlink) {
      // Links come last, so that no file is ever written through one.
      links.push_back({relativePath, QString::fromUtf8(entryContent(archive.get(), index, name))});
    } else if (kind.directory) {
      if (!QDir().mkpath(path)) fail(QStringLiteral("Unable to create \"%1\"").arg(path));
      // The owner keeps full access so that files can be added and the folder
      // removed later.
      const mode_t permissions = kind.permissions != 0 ? (kind.permissions | S_IRWXU) : 0755;
      // mkpath creates folders under the umask, so the mode is set explicitly; a stored 0555
      // becomes 0755.
      if (::chmod(QFile::encodeName(path).constData(), permissions) != 0) {
        fail(QStringLiteral("Unable to set permissions of \"%1\": %2").arg(path, systemError()));
      }
    } else {
      // An archive may list a file before its folder, or leave the folder out.
      const QString parent = QFileInfo(path).path();
      if (!QDir().mkpath(parent)) fail(QStringLiteral("Unable to create \"%1\"").arg(parent));
      writeRegularFile(archive.get(), index, name, path, kind.permissions);
    }
  }
  createLinks(links, root);
}
