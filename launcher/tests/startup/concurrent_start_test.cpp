// Two launchers started together share one unpacked program folder.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "files.h"
#include "launched_app.h"
#include "qt_printers.h"
#include "startup/zip_unpacker.h"
#include "temporary_home.h"

namespace {

constexpr int kAssetCount = 4000;

// Checks the folder it runs in, the unpacked program folder: exits with 0
// only when every asset is there with its content.
constexpr const char* kCheckingProgram = R"(import os, sys
names = os.listdir("assets")
complete = len(names) == %1 and all(open(os.path.join("assets", n)).read() == n * 50 for n in names)
sys.exit(0 if complete else 1)
)";

TEST(ConcurrentStartTest, TwoLaunchersStartedTogetherBothRunTheCompleteProgram) {
  TemporaryHome home;
  QTemporaryDir program;
  writeFile(program.filePath("main.py"), QString(kCheckingProgram).arg(kAssetCount).toUtf8());
  for (int i = 0; i < kAssetCount; ++i) {
    const QString name = QStringLiteral("asset%1").arg(i);
    writeFile(program.filePath("assets/" + name), name.repeated(50).toUtf8());
  }
  InstalledApp app;
  ASSERT_TRUE(app.packProgram(program.path()));

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.remove("ORVEL_HIDE_WINDOW_ON_START");
  environment.remove("ORVEL_HIDE_APP_ON_START");
  const QString folder =
      QDir(home.dataHome())
          .filePath("ruvio_manager/orvel/" +
                    ZipUnpacker::versionFolderName("app", shippedHash(app.dataFolder()),
                                                   app.dataFolder() + "/app/app.zip"));

  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(app.executable(), {"--debug"});
  ASSERT_TRUE(first.waitForStarted());
  // The second starts while the first is unpacking (or, should the first
  // be quicker than this check, once it is done).
  const QString staging =
      QFileInfo(folder).path() + "/.app.unpacking-" + QString::number(first.processId());
  ASSERT_TRUE(waitUntil(
      [&] { return QFileInfo::exists(staging + "/assets") || QFileInfo::exists(folder); }, 20000));
  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(app.executable(), {"--debug"});
  ASSERT_TRUE(second.waitForStarted());

  for (QProcess* launcher : {&first, &second}) {
    ASSERT_TRUE(launcher->waitForFinished(60000));
    EXPECT_EQ(launcher->exitCode(), 0) << "a launcher ran an incomplete program:\n"
                                       << launcher->readAllStandardOutput().toStdString();
  }
  EXPECT_EQ(QDir(folder + "/assets").entryList(QDir::Files).size(), kAssetCount);
  EXPECT_EQ(readFile(folder + "/.archive.hash"), readFile(app.dataFolder() + "/app/app.zip.hash"));
  // A third start reuses the folder: it is complete.
  const AppRun third = runProgram(app.executable(), {"--debug"}, environment, 60000);
  EXPECT_EQ(third.exitCode, 0);
  EXPECT_TRUE(third.output.contains("Application archive already unpacked to "))
      << third.output.toStdString();
}

}  // namespace
