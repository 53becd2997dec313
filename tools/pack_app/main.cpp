// pack_app: packs a Python program folder into <output>/app.zip and
// <output>/app.zip.hash (SHA-256 of the archive, hexadecimal). The program's
// main.py is shipped only as the sourceless main.pyc, compiled by the Python
// the launcher embeds; other Python sources go in with their compiled form.
// Helper module folders given with --module go into the archive under their
// own folder name. Entry names are relative to the
// program folder (or to a module's parent), whatever form the paths on the
// command line take. A link to another packed file is stored as a link.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app_archive.h"
#include "compile_module.h"
#include "platform/embedded_python.h"

namespace {

[[noreturn]] void fail(const QString& reason) { throw PackError(reason.toStdString()); }

bool isSkipped(const QString& relativePath) {
  return relativePath.split(QLatin1Char('/')).contains(QLatin1String("__pycache__")) ||
         relativePath.endsWith(QLatin1String(".pyc"));
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("Unable to read %1: %2").arg(path, file.errorString()));
  }
  return file.readAll();
}

unsigned permissionsOf(const QString& path) {
  return QFileInfo(path).permission(QFileDevice::ExeOwner) ? 0755 : 0644;
}

// Beside a module's source, its compiled form where the launcher's
// interpreter looks first, checked against nothing: the program's first
// start then imports it without compiling, as does every start where the
// folder takes no cache of its own (PYTHONDONTWRITEBYTECODE). A file that
// does not compile ships as its source alone; importing it reports the
// fault as usual.
void addCompiled(QList<ArchiveFile>& files, const QString& sourcePath, const QString& entryName) {
  try {
    files.append({compiledEntryName(entryName), compileModule(sourcePath, entryName), 0644});
  } catch (const PythonError&) {
  }
}

QByteArray linkTarget(const QString& path) {
  QByteArray target(PATH_MAX, Qt::Uninitialized);
  const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(),
                                    static_cast<size_t>(target.size()));
  if (length < 0) {
    fail(QStringLiteral("Unable to read the link %1: %2")
             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  }
  target.truncate(length);
  return target;
}

// The entry a link's target names, read from the link's own folder, or
// empty when it is absolute or climbs out of the packed folder.
QString linkedEntry(const QString& linkPath, const QByteArray& target) {
  if (target.isEmpty() || target.startsWith('/')) {
    return {};
  }
  QStringList resolved = linkPath.split(QLatin1Char('/'));
  resolved.removeLast();
  for (const QString& part :
       QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..")) {
      if (resolved.isEmpty()) {
        return {};
      }
      resolved.removeLast();
    } else if (part != QLatin1String(".")) {
      resolved.append(part);
    }
  }
  return resolved.join(QLatin1Char('/'));
}

// Whether the link leads, through links of the archive, to one of its files.
bool reachesAFile(const QHash<QString, const ArchiveFile*>& entries, const ArchiveFile& link) {
  constexpr int kMostLinksFollowed = 40;  // as the system's own limit
  const ArchiveFile* current = &link;
  for (int step = 0; current->symlink && step < kMostLinksFollowed; ++step) {
    current = entries.value(linkedEntry(current->path, current->content));
    if (current == nullptr) {
      return false;
    }
  }
  return !current->symlink;
}

// Keeps the links that lead to a file of the archive, so that the unpacked
// folder holds them as they are here (a library under its version name and
// its plain name, for one); the others are left out, with a note.
void keepLinksInside(QList<ArchiveFile>& files) {
  QHash<QString, const ArchiveFile*> entries;
  for (const ArchiveFile& file : files) {
    entries.insert(file.path, &file);
  }
  QSet<QString> leftOut;
  for (const ArchiveFile& file : files) {
    if (file.symlink && !reachesAFile(entries, file)) {
      std::fprintf(stderr, "pack_app: left out the link %s: its target %s is not in the archive\n",
                   qPrintable(file.path), file.content.constData());
      leftOut.insert(file.path);
    }
  }
  files.removeIf([&leftOut](const ArchiveFile& file) { return leftOut.contains(file.path); });
}

// Adds the files and links to files below folder, under prefix ("" or
// "name/"), with the compiled form of each Python source (a link's target
// brings its own).
void addFolder(QList<ArchiveFile>& files, const QString& folder, const QString& prefix) {
  const QDir root(folder);
  // System: a link whose target is missing is listed too (and so are pipes
  // and sockets, which are not packed).
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = root.relativeFilePath(path);
    if (isSkipped(relative)) {
      continue;
    }
    if (it.fileInfo().isSymLink()) {
      files.append({prefix + relative, linkTarget(path), 0777, true});
    } else if (it.fileInfo().isFile()) {  // not a pipe, socket or device
      files.append({prefix + relative, readFile(path), permissionsOf(path)});
      if (relative.endsWith(QLatin1String(".py"))) {
        addCompiled(files, path, prefix + relative);
      }
    }
  }
}

// The folder as a clean absolute path, so that entry names come out relative
// to it whatever form the command line gave ("progs/app", "../x/", ...).
QString existingFolder(const QString& folder, const QString& role) {
  const QFileInfo info(QDir::current().absoluteFilePath(folder));
  if (!info.exists()) {
    fail(QStringLiteral("%1 %2 does not exist").arg(role, folder));
  }
  if (!info.isDir()) {
    fail(QStringLiteral("%1 %2 is not a folder").arg(role, folder));
  }
  return QDir::cleanPath(info.absoluteFilePath());
}

void pack(const QString& programArgument, const QStringList& moduleArguments,
          const QString& output) {
  const QString programFolder = existingFolder(programArgument, QStringLiteral("program folder"));
  const QString mainSource = QDir(programFolder).filePath(QStringLiteral("main.py"));
  if (!QFileInfo(mainSource).isFile()) {
    fail(QStringLiteral(
             "program folder %1 holds no main.py: the launcher runs the program's main.py")
             .arg(programArgument));
  }
  QList<ArchiveFile> files;
  addFolder(files, programFolder, QString());
  // main.py ships only as main.pyc, which is what the launcher runs.
  const QString compiledMain = compiledEntryName(QStringLiteral("main.py"));
  files.removeIf([&compiledMain](const ArchiveFile& file) {
    return file.path == QLatin1String("main.py") || file.path == compiledMain;
  });
  files.append(
      {QStringLiteral("main.pyc"), compileModule(mainSource, QStringLiteral("main.py")), 0644});
  // A module goes in under its own folder name, beside main.pyc.
  for (const QString& moduleArgument : moduleArguments) {
    const QString module = existingFolder(moduleArgument, QStringLiteral("module folder"));
    addFolder(files, module, QDir(module).dirName() + QLatin1Char('/'));
  }
  keepLinksInside(files);

  if (!QDir().mkpath(output)) {
    fail(QStringLiteral("Unable to create %1").arg(output));
  }
  const QString archivePath = QDir(output).filePath(QStringLiteral("app.zip"));
  writeArchive(archivePath, files);
  QSaveFile hashFile(archivePath + QStringLiteral(".hash"));
  if (!hashFile.open(QIODevice::WriteOnly) ||
      hashFile.write(sha256Hex(archivePath).toLatin1()) < 0 || !hashFile.commit()) {
    fail(QStringLiteral("Unable to write %1.hash").arg(archivePath));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Packs a Python program folder into app.zip and app.zip.hash for the launcher App.\n"
      "\n"
      "The program folder must hold main.py; it is compiled to main.pyc with the Python\n"
      "the launcher embeds, and everything else in the folder (assets/ included) is\n"
      "stored as it is, named relative to the folder, each Python source with its\n"
      "compiled form in __pycache__. Each --module folder is stored the same way\n"
      "under its own name beside main.pyc: a program that imports the UI helper module\n"
      "needs --module python/orvel_ui. App unpacks data/app/app.zip found beside it.\n"
      "\n"
      "Example: pack_app --output build/launcher/data/app --module python/orvel_ui myprogram"));
  parser.addHelpOption();
  const QCommandLineOption outputOption(
      QStringList{QStringLiteral("o"), QStringLiteral("output")},
      QStringLiteral("Folder that receives app.zip and app.zip.hash."), QStringLiteral("folder"));
  const QCommandLineOption moduleOption(
      QStringLiteral("module"),
      QStringLiteral("Python module folder to pack beside the program (repeatable)."),
      QStringLiteral("folder"));
  parser.addOption(outputOption);
  parser.addOption(moduleOption);
  parser.addPositionalArgument(QStringLiteral("program"),
                               QStringLiteral("Folder holding the program's main.py."));
  parser.process(app);
  if (parser.positionalArguments().size() != 1 || !parser.isSet(outputOption)) {
    std::fputs("usage: pack_app --output FOLDER [--module FOLDER]... PROGRAM_FOLDER (see --help)\n",
               stderr);
    return 2;
  }
  try {
    pack(parser.positionalArguments().first(), parser.values(moduleOption),
         parser.value(outputOption));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pack_app: %s\n", error.what());
    return 1;
  }
  return 0;
}
