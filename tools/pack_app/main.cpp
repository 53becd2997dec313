// pack_app: packs a Python program folder into <output>/app.zip and
// <output>/app.zip.hash (SHA-256 of the archive, hexadecimal). The program's
// main.py is shipped only as the sourceless main.pyc, compiled by the Python
// the launcher embeds. Helper module folders given with --module go into the
// archive under their own folder name.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#include "app_archive.h"
#include "compile_module.h"
#include "platform/embedded_python.h"

namespace {

bool isSkipped(const QString& relativePath) {
  return relativePath.split(QLatin1Char('/')).contains(QLatin1String("__pycache__")) ||
         relativePath.endsWith(QLatin1String(".pyc"));
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw PackError(QStringLiteral("Unable to read %1: %2").arg(path, file.errorString()).toStdString());
  }
  return file.readAll();
}

unsigned permissionsOf(const QString& path) {
  return QFileInfo(path).permission(QFileDevice::ExeOwner) ? 0755 : 0644;
}

// Adds the files below folder, under prefix ("" or "name/").
void addFolder(QList<ArchiveFile>& files, const QString& folder, const QString& prefix) {
  const QDir root(folder);
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = root.relativeFilePath(path);
    if (isSkipped(relative)) continue;
    files.append({prefix + relative, readFile(path), permissionsOf(path)});
  }
}

void pack(const QString& programFolder, const QStringList& modules, const QString& output) {
  const QDir program(programFolder);
  const QString mainSource = program.filePath(QStringLiteral("main.py"));
  if (!QFileInfo::exists(mainSource)) {
    throw PackError(QStringLiteral("No main.py in %1").arg(programFolder).toStdString());
  }
  QList<ArchiveFile> files;
  addFolder(files, programFolder, QString());
  files.removeIf([](const ArchiveFile& file) { return file.path == QLatin1String("main.py"); });
  files.append({QStringLiteral("main.pyc"), compileModule(mainSource, QStringLiteral("main.py")), 0644});
  for (const QString& module : modules) {
    const QString name = QDir(QDir::cleanPath(module)).dirName();
    addFolder(files, module, name + QLatin1Char('/'));
  }

  if (!QDir().mkpath(output)) throw PackError(QStringLiteral("Unable to create %1").arg(output).toStdString());
  const QString archivePath = QDir(output).filePath(QStringLiteral("app.zip"));
  writeArchive(archivePath, files);
  QSaveFile hashFile(archivePath + QStringLiteral(".hash"));
  if (!hashFile.open(QIODevice::WriteOnly) || hashFile.write(sha256Hex(archivePath).toLatin1()) < 0 ||
      !hashFile.commit()) {
    throw PackError(QStringLiteral("Unable to write %1.hash").arg(archivePath).toStdString());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Packs a Python program folder into app.zip and app.zip.hash."));
  parser.addHelpOption();
  const QCommandLineOption outputOption(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                        QStringLiteral("Folder that receives app.zip and app.zip.hash."),
                                        QStringLiteral("folder"));
  const QCommandLineOption moduleOption(QStringLiteral("module"),
                                        QStringLiteral("Extra Python module folder to pack (repeatable)."),
                                        QStringLiteral("folder"));
  parser.addOption(outputOption);
  parser.addOption(moduleOption);
  parser.addPositionalArgument(QStringLiteral("program"), QStringLiteral("Folder holding the program's main.py."));
  parser.process(app);
  if (parser.positionalArguments().size() != 1 || !parser.isSet(outputOption)) {
    std::fputs("usage: pack_app --output FOLDER [--module FOLDER]... PROGRAM_FOLDER\n", stderr);
    return 2;
  }
  try {
    pack(parser.positionalArguments().first(), parser.values(moduleOption), parser.value(outputOption));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pack_app: %s\n", error.what());
    return 1;
  }
  return 0;
}
