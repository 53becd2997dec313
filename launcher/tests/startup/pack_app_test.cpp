// The packing tool, run as an author would, from anywhere with any form of
// path.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>

#include "files.h"
#include "launched_app.h"
#include "qt_printers.h"
#include "startup/zip_extract.h"

namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// A failed open gives an empty pointer, which callers test for, and the error code is dropped. The
// deleter is zip_discard, so the archive is closed without being written back.
Archive openArchive(const QString& archivePath) {
  int error = 0;
  return Archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error),
                 &zip_discard);
}

// The entry names of a zip archive, in order, the compiled files' Python
// tag ("cpython-311") written as TAG.
QStringList entryNames(const QString& archivePath) {
  const Archive archive = openArchive(archivePath);
  if (!archive) {
    // A marker instead of an empty list, so that a comparison that fails on an archive that did
    // not open says so in its output.
    return {QStringLiteral("<unreadable archive>")};
  }
  QStringList names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive.get(), 0); ++i) {
    names << QString::fromUtf8(zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0));
  }
  // The tag changes with the Python version, so it is masked: "__init__.cpython-311.pyc" becomes
  // "__init__.TAG.pyc". The pattern needs a dash and digits before the suffix, so "main.pyc" stays
  // as it is.
  return names.replaceInStrings(QRegularExpression(QStringLiteral(R"(\.[a-z]+-\d+\.pyc$)")),
                                QStringLiteral(".TAG.pyc"));
}

// The bytes of one entry, or "<missing>".
QByteArray entryData(const QString& archivePath, const QString& name) {
  const Archive archive = openArchive(archivePath);
  zip_stat_t stat{};
  // Kept in a local because both lookups below take a pointer into it.
  const QByteArray utf8 = name.toUtf8();
  if (!archive || zip_stat(archive.get(), utf8.constData(), 0, &stat) != 0) {
    return "<missing>";
  }
  // Declared after the archive, so it is destroyed first: the entry is closed while its archive is
  // still open.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
      zip_fopen(archive.get(), utf8.constData(), 0), &zip_fclose);
  QByteArray data(static_cast<qsizetype>(stat.size), '\0');
  // zip_stat gives the uncompressed size and zip_fread counts uncompressed bytes, so any other
  // count is a short read or an error and is reported like an absent entry.
  if (!file ||
      zip_fread(file.get(), data.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
    return "<missing>";
  }
  return data;
}

// Each test gets its own temporary tree: the program progs/form2, the module x/orvel_ui beside it
// and not inside it, and progs/empty, a folder without a main.py. Tests add files to the tree,
// then call pack, whose relative paths start from progs, so "../out" is <work>/out.
class PackAppTest : public ::testing::Test {
 protected:
  PackAppTest() {
    writeFile(work.filePath("progs/form2/main.py"), "import orvel_ui\n");
    writeFile(work.filePath("progs/form2/assets/logo.png"), "png");
    writeFile(work.filePath("x/orvel_ui/__init__.py"), "");
    QDir().mkpath(work.filePath("progs/empty"));
  }

  // Runs pack_app in the folder "progs" below the work folder.
  AppRun pack(const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(work.filePath("progs"));
    process.start(packAppTool(), arguments);
    AppRun run;
    // False when the tool did not start or ran for over a minute. The exit code means nothing
    // then, so tests assert finished before they look at it.
    run.finished = process.waitForFinished(60000);
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
  }

  QTemporaryDir work;
};

struct PathFormCase {
  const char* name;
  QStringList arguments;  // run from <work>/progs; "WORK" stands for <work>
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const PathFormCase& c, std::ostream* os) { *os << c.name; }

class PathFormTest : public PackAppTest, public ::testing::WithParamInterface<PathFormCase> {};

TEST_P(PathFormTest, EntryNamesAreRelativeToTheProgramAndModuleFolders) {
  QStringList arguments = GetParam().arguments;
  // The temporary folder's path is known only at run time, so the parameters carry a placeholder:
  // "WORK/out" becomes <work>/out. Arguments without it pass unchanged.
  arguments.replaceInStrings("WORK", work.path());
  const AppRun run = pack(arguments);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  // Every form must give this same list. Module entries keep the module folder's own name as
  // prefix, while program entries have none, so "form2" appears nowhere. The module's source ships
  // beside its compiled form, but main.py ships only as main.pyc.
  EXPECT_EQ(
      entryNames(work.filePath("out/app.zip")),
      QStringList({"assets/", "assets/logo.png", "main.pyc", "orvel_ui/", "orvel_ui/__init__.py",
                   "orvel_ui/__pycache__/", "orvel_ui/__pycache__/__init__.TAG.pyc"}));
}

// The forms differ in what a plain split at the last slash would give: "./../x/orvel_ui/" ends in
// an empty part and "form2/." in a dot, neither of which is the folder's name.
INSTANTIATE_TEST_SUITE_P(
    Forms, PathFormTest,
    ::testing::Values(
        PathFormCase{"Relative", {"--output", "../out", "--module", "../x/orvel_ui", "form2"}},
        PathFormCase{"DotAndSlashes",
                     {"--output", "../out/", "--module", "./../x/orvel_ui/", "./form2/"}},
        PathFormCase{"Absolute",
                     {"--output", "WORK/out", "--module", "WORK/x/orvel_ui", "WORK/progs/form2"}},
        PathFormCase{
            "TrailingDot",
            {"--output", "WORK/out", "--module", "WORK/x/orvel_ui", "WORK/progs/form2/."}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  QStringList arguments;
  // The whole of standard error, compared exactly, so it includes the final newline and the folder
  // as it was typed.
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public PackAppTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ABadFolderIsRefusedWithAClearMessage) {
  const AppRun run = pack(GetParam().arguments);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, QString::fromUtf8(GetParam().message));
  EXPECT_FALSE(QFileInfo::exists(work.filePath("out/app.zip")));
}

// MissingModule names orvel_ui without its path: the module lies in <work>/x, so it is not found
// from progs.
INSTANTIATE_TEST_SUITE_P(
    Folders, RefusalTest,
    ::testing::Values(RefusalCase{"NoMainPy",
                                  {"--output", "../out", "empty"},
                                  "pack_app: program folder empty holds no main.py: the launcher "
                                  "runs the program's main.py\n"},
                      RefusalCase{"MissingProgram",
                                  {"--output", "../out", "missing"},
                                  "pack_app: program folder missing does not exist\n"},
                      RefusalCase{"MissingModule",
                                  {"--output", "../out", "--module", "orvel_ui", "form2"},
                                  "pack_app: module folder orvel_ui does not exist\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackAppTest, PythonSourcesShipWithACompiledFormThatIsImportedAsItIs) {
  writeFile(work.filePath("progs/form2/helper.py"), "VALUE = 'compiled'\n");
  // Not valid Python: packing must still succeed and ship the source without a compiled form.
  writeFile(work.filePath("progs/form2/notes/broken.py"), "def (\n");
  const AppRun run = pack({"--output", "../out", "form2"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  const QString archive = work.filePath("out/app.zip");
  EXPECT_EQ(entryNames(archive),
            QStringList({"__pycache__/", "__pycache__/helper.TAG.pyc", "assets/", "assets/logo.png",
                         "helper.py", "main.pyc", "notes/", "notes/broken.py"}))
      << "main.py ships only as main.pyc; a source that does not compile ships alone";

  // The compiled form is what Python imports, without looking at the
  // source: the first start compiles nothing.
  QProcess python;
  // The cache tag is part of the compiled file's name: with "cpython-311" the entry looked up
  // below is "__pycache__/helper.cpython-311.pyc".
  python.start(QStringLiteral("/usr/bin/python3"),
               {"-c", "import sys; print(sys.implementation.cache_tag)"});
  if (!python.waitForFinished(10000) || python.exitCode() != 0) {
    GTEST_SKIP() << "no /usr/bin/python3";
  }
  const QString compiledName =
      "__pycache__/helper." + QString::fromUtf8(python.readAllStandardOutput().trimmed()) + ".pyc";
  const QByteArray compiled = entryData(archive, compiledName);
  if (compiled == "<missing>") {
    GTEST_SKIP() << "/usr/bin/python3 is not the Python the launcher embeds";
  }
  QTemporaryDir unpacked;
  writeFile(unpacked.filePath(compiledName), compiled);
  // This source differs from the packed one in text and length, 17 bytes against 19. A compiled
  // file that Python checks against its source would count as stale here, and the import would
  // print "source".
  writeFile(unpacked.filePath("helper.py"), "VALUE = 'source'\n");
  // With -c, Python searches the current folder first, which is how it finds helper.
  python.setWorkingDirectory(unpacked.path());
  python.start(QStringLiteral("/usr/bin/python3"), {"-c", "import helper; print(helper.VALUE)"});
  ASSERT_TRUE(python.waitForFinished(10000));
  EXPECT_EQ(python.readAllStandardOutput(), "compiled\n");
}

// A library under its version name and a link under its plain name come out
// of the launcher's unpacking as they went in: one file, one link to it.
// Links to what is not packed, or out of the folder, are left out and named.
TEST_F(PackAppTest, LinksToPackedFilesAreStoredAsLinks) {
  const QDir program(work.filePath("progs/form2"));
  writeFile(program.filePath("libthing.so.0"), "library");
  struct Link {
    const char* name;
    const char* target;
  };
  // The first three lead to packed files; chained.so gets there through another link, and the logo
  // link's target is resolved from assets. The others must be left out: outside.py leaves the
  // program folder, even though its target is packed as part of the module, and main-source.py
  // points to main.py, which does not ship as source.
  for (const Link& link :
       {Link{"libthing.so", "libthing.so.0"}, Link{"assets/logo-link.png", "./../assets/logo.png"},
        Link{"chained.so", "libthing.so"}, Link{"outside.py", "../../x/orvel_ui/__init__.py"},
        Link{"absolute.py", "/etc/hostname"}, Link{"gone.txt", "missing.txt"},
        Link{"main-source.py", "main.py"}, Link{"loop", "loop"}}) {
    ASSERT_TRUE(QFile::link(link.target, program.filePath(link.name))) << link.name;
  }
  const AppRun run = pack({"--output", "../out", "--module", "../x/orvel_ui", "form2"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  // A link left out is only a warning: the exit code above is 0, and the names are looked for on
  // standard error.
  for (const char* leftOut : {"outside.py", "absolute.py", "gone.txt", "main-source.py", "loop"}) {
    EXPECT_TRUE(run.errors.contains(QStringLiteral("left out the link %1:").arg(leftOut)))
        << run.errors.toStdString();
  }

  const QString unpacked = work.filePath("unpacked");
  ASSERT_TRUE(QDir().mkpath(unpacked));
  ASSERT_NO_THROW(extractZip(work.filePath("out/app.zip"), unpacked));
  const QDir folder(unpacked);
  // QDir::System also lists links whose target is missing, so a dangling gone.txt would show up
  // here. Folders are not listed.
  EXPECT_EQ(folder.entryList(QDir::Files | QDir::System, QDir::Name),
            QStringList({"chained.so", "libthing.so", "libthing.so.0", "main.pyc"}));
  // symLinkTarget follows one link only, so this checks the link itself. The canonical paths below
  // follow the whole chain, from chained.so over libthing.so to libthing.so.0.
  EXPECT_EQ(QFileInfo(folder.filePath("libthing.so")).symLinkTarget(),
            folder.filePath("libthing.so.0"));
  EXPECT_EQ(QFileInfo(folder.filePath("chained.so")).canonicalFilePath(),
            QFileInfo(folder.filePath("libthing.so.0")).canonicalFilePath());
  EXPECT_EQ(QFileInfo(folder.filePath("assets/logo-link.png")).canonicalFilePath(),
            QFileInfo(folder.filePath("assets/logo.png")).canonicalFilePath());
  // The library must come out as a regular file, or the links above would lead to yet another
  // link.
  EXPECT_FALSE(QFileInfo(folder.filePath("libthing.so.0")).isSymLink());
}

TEST_F(PackAppTest, HelpDescribesTheOptions) {
  const AppRun run = pack({"--help"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  // Only these pieces are required, so the rest of the help text can be reworded freely.
  for (const char* text :
       {"--output <folder>", "--module <folder>", "--module python/orvel_ui", "main.py"}) {
    EXPECT_TRUE(run.output.contains(text)) << text << " missing from:\n"
                                           << run.output.toStdString();
  }
}

}  // namespace
