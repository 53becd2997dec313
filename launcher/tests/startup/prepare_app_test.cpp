/*
 * Runs prepareApp against fake window, folder and unpacking services and checks the LauncherState
 * it leaves behind. The fixture's prepare() passes in a command line, waits for the future and
 * turns its outcome into an error text, empty on success. Arguments left after one --debug is
 * taken out select developer mode, which takes the page address, PID file and assets folder from
 * them. With none left, normal mode unpacks the program, enters its folder and fills the
 * environment variables. Since that changes the directory of the whole test process, the fixture
 * puts the old one back.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/launcher_state.h"
#include "fake_services.h"
#include "startup/prepare_app.h"
#include "temporary_home.h"
#include "wait_for.h"

namespace {

// Shows up as the content of the PID file and inside the socket name orvel_4242.sock.
constexpr qint64 kPid = 4242;

// prepareApp with fake platform services; folders live in a temporary folder.
class PrepareAppTest : public ::testing::Test {
 protected:
  PrepareAppTest() {
    unpacker.folder = folder("program");
    // Normal mode makes this folder the current directory, and the test expects to end up there,
    // so it must exist. The storage folder under Documents is deliberately not made, because
    // creating it is part of what is tested.
    QDir().mkpath(unpacker.folder);
    folders.cache = folder("cache");
    folders.documents = folder("Documents");
    state.debugLog = [this](const QString& line) { log << line; };
  }
  // Leaves the temporary folder before the members, and the folder with them, are destroyed.
  ~PrepareAppTest() override { QDir::setCurrent(savedCurrent); }

  QString folder(const QString& name) const { return temp.filePath(name); }

  // Runs prepareApp with the arguments; "" when it completed, else its error.
  QString prepare(const QStringList& arguments) {
    state.rawArguments = arguments;
    // Both lists start out equal. prepareApp takes --debug out of the working list and leaves the
    // raw one as it was given.
    state.workingArguments = arguments;
    const QFuture<QString> result = prepareApp(state, services);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a method that returns a
    // value.
    EXPECT_TRUE(waitFor(result));
    const QString error = failureText(result);
    // The result is read only on success, because result() on a failed future throws.
    if (error.isEmpty()) {
      EXPECT_EQ(result.result(), QString());
    }
    return error;
  }

  // Both variables are held unset, so the log says null whatever environment the tests run in.
  ScopedVariable hideWindow{"ORVEL_HIDE_WINDOW_ON_START", std::nullopt};
  ScopedVariable hideApp{"ORVEL_HIDE_APP_ON_START", std::nullopt};
  QString savedCurrent = QDir::currentPath();
  QTemporaryDir temp;
  FakeWindowService window;
  FakeFolderLookup folders;
  FakeUnpacker unpacker;
  // Members are initialised in the order of declaration, so this has to come after the fakes it is
  // built from.
  StartupServices services{window, folders, QStringLiteral("test_package"), unpacker, qApp, kPid};
  LauncherState state;
  QStringList log;
};

struct ArgumentCase {
  const char* name;
  QStringList arguments;
  // What remains in workingArguments; an empty list also tells the test to expect normal mode.
  QStringList workingList;
  bool logging;
  std::optional<QString> pageAddress;
  std::optional<QString> assetsFolder;  // developer mode only
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentTest : public PrepareAppTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentTest, ChoosesModeAndLoggingFromTheCommandLine) {
  const ArgumentCase& c = GetParam();
  ASSERT_EQ(prepare(c.arguments), QString());
  EXPECT_EQ(state.rawArguments, c.arguments);
  EXPECT_EQ(state.workingArguments, c.workingList);
  EXPECT_EQ(!log.isEmpty(), c.logging);
  // The test derives the mode by the rule under test: any argument left over means developer mode.
  const bool developerMode = !c.workingList.isEmpty();
  EXPECT_EQ(unpacker.calls, developerMode ? 0 : 1);
  // Developer mode sets no variables at all, normal mode sets some.
  EXPECT_EQ(state.environmentVariables.isEmpty(), developerMode);
  if (developerMode) {
    EXPECT_EQ(state.pageAddress, c.pageAddress);
    EXPECT_EQ(state.assetsFolder, c.assetsFolder);
    EXPECT_FALSE(state.programFolder.has_value());
  } else {
    EXPECT_EQ(state.pageAddress, QStringLiteral("orvel_4242.sock"));
  }
}

// Position does not matter for --debug, but only one is removed. With DebugTwice the second stays
// in the list and is taken as the page address.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ArgumentTest,
    ::testing::Values(ArgumentCase{"NoArguments", {}, {}, false, std::nullopt, std::nullopt},
                      ArgumentCase{"OnlyDebug", {"--debug"}, {}, true, std::nullopt, std::nullopt},
                      ArgumentCase{"DebugThenAddress",
                                   {"--debug", "ws://host:1"},
                                   {"ws://host:1"},
                                   true,
                                   QStringLiteral("ws://host:1"),
                                   std::nullopt},
                      ArgumentCase{"AddressThenDebug",
                                   {"page.sock", "--debug"},
                                   {"page.sock"},
                                   true,
                                   QStringLiteral("page.sock"),
                                   std::nullopt},
                      ArgumentCase{"DebugTwice",
                                   {"--debug", "--debug"},
                                   {"--debug"},
                                   true,
                                   QStringLiteral("--debug"),
                                   std::nullopt},
                      ArgumentCase{"AddressOnly",
                                   {"page.sock"},
                                   {"page.sock"},
                                   false,
                                   QStringLiteral("page.sock"),
                                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrepareAppTest, DeveloperModeWritesThePidFileAndLogsEveryLine) {
  const QString pidFile = folder("app.pid");
  {
    QFile existing(pidFile);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Longer than "4242", so a write that did not truncate the file would leave a tail behind.
    existing.write("previous content, longer than a pid\n");
  }
  // After --debug come the address, the PID file and the assets folder. The fourth and fifth
  // arguments are accepted without effect or log line.
  ASSERT_EQ(prepare({"--debug", "page.sock", pidFile, "assets dir", "fourth", "fifth"}), QString());
  QFile written(pidFile);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("4242"));
  EXPECT_EQ(state.pageAddress, QStringLiteral("page.sock"));
  EXPECT_EQ(state.assetsFolder, QStringLiteral("assets dir"));
  // The whole log is compared, so the closing brace in the two path lines is part of the expected
  // text.
  EXPECT_EQ(log, QStringList({"hideWindowOnStart: null", "hideAppOnStart: null",
                              "Orvel app is running in Developer mode",
                              "Args contain a path to PID file: " + pidFile + "}",
                              "Args contain a path assets directory: assets dir}"}));
}

TEST_F(PrepareAppTest, DeveloperModeCreatesAMissingPidFileWithoutAssets) {
  const QString pidFile = folder("new.pid");
  // Created private to the user, even under an open umask.
  const mode_t saved = ::umask(0);
  // With umask 0 nothing masks the mode the file is created with, so private permissions can only
  // come from prepareApp. The umask is restored before the assertions, since a failing ASSERT
  // would leave the test early.
  const QString error = prepare({"page.sock", pidFile});
  ::umask(saved);
  ASSERT_EQ(error, QString());
  QFile written(pidFile);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray("4242"));
  // Qt reports the rights of the owner and of the current user separately, so mode 0600 appears as
  // four flags.
  EXPECT_EQ(written.permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  EXPECT_FALSE(state.assetsFolder.has_value());
}

TEST_F(PrepareAppTest, PidFileInAMissingFolderFailsPreparation) {
  const QString pidFile = folder("missing/app.pid");
  // The assets argument is given so that its absence from the state shows where preparation
  // stopped.
  const QString error = prepare({"page.sock", pidFile, "assets"});
  EXPECT_TRUE(error.contains(pidFile)) << error.toStdString();
  EXPECT_FALSE(state.assetsFolder.has_value()) << "steps after the failure do not run";
}

TEST_F(PrepareAppTest, NormalModePreparesFoldersAndEnvironmentInOrder) {
  const QString storage = folder("Documents/orvel/test_package");
  ASSERT_EQ(prepare({}), QString());
  const QString program = unpacker.folder;
  EXPECT_EQ(state.programFolder, program);
  // Canonical paths are compared because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(QDir::current().canonicalPath(), QDir(program).canonicalPath());
  EXPECT_EQ(state.assetsFolder, program + "/assets");
  EXPECT_EQ(state.consoleLogPath, folder("cache/console.log"));
  EXPECT_TRUE(QFileInfo(storage).isDir()) << "storage folder is created with its parents";
  // Entries are compared in order, so adding or moving a variable in prepareApp means changing
  // this list.
  const QList<EnvironmentMap::Entry> expected{
      {"ORVEL_APP_STORAGE_DATA", storage},
      {"ORVEL_APP_STORAGE_TEMP", folder("cache")},
      {"ORVEL_APP_CONSOLE", folder("cache/console.log")},
      {"ORVEL_PLATFORM", "linux"},
      {"ORVEL_SERVER_UDS_PATH", "orvel_4242.sock"},
  };
  EXPECT_EQ(state.environmentVariables.entries(), expected);
  EXPECT_TRUE(log.isEmpty()) << "no log lines without --debug";
}

// Making the storage folder must also succeed when it already exists, and must keep the user's
// files in it.
TEST_F(PrepareAppTest, NormalModeLeavesAnExistingStorageFolderAlone) {
  const QString storage = folder("Documents/orvel/test_package");
  ASSERT_TRUE(QDir().mkpath(storage));
  {
    QFile kept(storage + "/user.db");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("data");
  }
  ASSERT_EQ(prepare({}), QString());
  QFile kept(storage + "/user.db");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("data"));
}

// Each case breaks one step and leaves the others working, so expectedError can come only from
// that step.
struct FailureCase {
  const char* name;
  bool failWindow;
  std::optional<QString> unpackFailure;
  bool noCache;
  bool noDocuments;
  QString expectedError;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public PrepareAppTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, TheFirstFailingStepFailsPreparation) {
  const FailureCase& c = GetParam();
  window.failInitialise = c.failWindow;
  unpacker.failure = c.unpackFailure;
  if (c.noCache) {
    // An empty optional makes the fake answer as a system that names no such folder.
    folders.cache.reset();
  }
  if (c.noDocuments) {
    folders.documents.reset();
  }
  EXPECT_EQ(prepare({}), c.expectedError);
  // The variables are set only after the steps that can fail here. In DocumentsFolder the cache
  // folder is known, yet nothing of it may appear in the environment.
  EXPECT_TRUE(state.environmentVariables.isEmpty());
  if (c.failWindow) {
    // The window service comes before unpacking, so its failure means the archive is never
    // touched.
    EXPECT_EQ(unpacker.calls, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailureTest,
    ::testing::Values(
        FailureCase{"WindowService", true, std::nullopt, false, false, "window service failed"},
        FailureCase{"Unpack", false, QStringLiteral("Error unpacking archive: broken"), false,
                    false, "Error unpacking archive: broken"},
        FailureCase{"CacheFolder", false, std::nullopt, true, false,
                    "Unable to get application cache directory: the system names no such folder"},
        FailureCase{
            "DocumentsFolder", false, std::nullopt, false, true,
            "Unable to get application documents directory: the system names no such folder"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
