// Folders made on the way to the program and storage folders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "core/make_folders.h"

namespace {

TEST(MakeFoldersTest, ManyMakersOfOneFolderAllSucceed) {
  // Launchers started together make the same storage folder at once: one
  // mkdir wins, and the others find the folder made and go on.
  for (int round = 0; round < 50; ++round) {
    QTemporaryDir temp;
    const QString path = temp.filePath("a/b/c/d");
    std::vector<std::optional<QString>> failures(8);
    std::vector<std::thread> makers;
    for (auto& failure : failures) {
      makers.emplace_back([&failure, &path] { failure = makeFolders(path); });
    }
    for (auto& maker : makers) {
      maker.join();
    }
    for (const auto& failure : failures) {
      ASSERT_EQ(failure, std::nullopt) << failure->toStdString() << " in round " << round;
    }
    EXPECT_TRUE(QDir(path).exists());
  }
}

TEST(MakeFoldersTest, AFileInTheWayIsNotAFolder) {
  QTemporaryDir temp;
  QFile file(temp.filePath("taken"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(makeFolders(temp.filePath("taken/inner")),
            temp.filePath("taken") + QStringLiteral(": Not a directory"));
}

}  // namespace
