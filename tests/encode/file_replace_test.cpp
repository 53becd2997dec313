#include "encode/file_replace.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFileBytes;
using test_support::writeFileBytes;

std::span<const unsigned char> asBytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

fs::perms permissionsOf(const std::string& path) { return fs::status(path).permissions(); }

TEST(FileReplaceTest, ReplacesContentAndKeepsPermissions) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  writeFileBytes(path, std::string(5000, 'o'));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_TRUE(tonalyx::replaceFileContent(path.c_str(), asBytes("short new content")));
  EXPECT_EQ(readFileBytes(path), "short new content");
  EXPECT_EQ(permissionsOf(path),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"take.mp3"});
}

TEST(FileReplaceTest, ReplacesTheFileBehindASymbolicLink) {
  test_support::TempDir dir;
  fs::create_directory(dir.path() / "store");
  const std::string target = dir.file("store/take.mp3");
  const std::string link = dir.file("link.mp3");
  writeFileBytes(target, "old");
  fs::create_symlink("store/take.mp3", link);

  ASSERT_TRUE(tonalyx::replaceFileContent(link.c_str(), asBytes("new")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "store/take.mp3");
  EXPECT_EQ(readFileBytes(target), "new");
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"link.mp3", "store"}));
  EXPECT_EQ(entriesOf(dir.path() / "store"), std::set<std::string>{"take.mp3"});
}

TEST(FileReplaceTest, RefusesWhatIsNotAnExistingRegularFile) {
  test_support::TempDir dir;
  const std::string fifo = dir.file("fifo.mp3");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(dir.path() / "folder.mp3");

  for (const char* name : {"missing.mp3", "fifo.mp3", "folder.mp3"}) {
    EXPECT_FALSE(tonalyx::replaceFileContent(dir.file(name).c_str(), asBytes("new"))) << name;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.mp3"));
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"fifo.mp3", "folder.mp3"}));
}

// A write that really fails: the child may not grow any file past 4 KiB,
// and with SIGXFSZ ignored the write reports EFBIG instead of killing it.
TEST(FileReplaceTest, FailedWriteLeavesTheOriginalAndNoNewFile) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  const std::string original(3000, 'o');
  writeFileBytes(path, original);

  const int status = encode_test::runInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 2;
    }
    const std::string replacement(64 * 1024, 'n');
    return tonalyx::replaceFileContent(path.c_str(), asBytes(replacement)) ? 1 : 0;
  });
  EXPECT_EQ(status, 0) << "1: reported success, 2: no limit";
  EXPECT_EQ(readFileBytes(path), original);
  EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"take.mp3"});
}

// Run as an unprivileged user, so that permissions are really enforced. The
// original must be writable (not just its folder), and the new file needs a
// writable folder.
TEST(FileReplaceTest, NeedsAWritableFileAndFolder) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as a user that owns neither file nor folder";
  }
  struct Case {
    fs::perms file;
    fs::perms folder;
    bool replaced;
  };
  const auto all = fs::perms::all;
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read;
  const auto writable = readOnly | fs::perms::group_write | fs::perms::others_write;
  const Case cases[] = {{readOnly, readable, false},
                        {readOnly, all, false},
                        {writable, readable, false},
                        {writable, all, true}};

  for (const Case& c : cases) {
    test_support::TempDir dir;
    const fs::path folder = dir.path() / "folder";
    const std::string path = (folder / "take.mp3").string();
    fs::create_directory(folder);
    writeFileBytes(path, "old");
    fs::permissions(path, c.file);
    fs::permissions(folder, c.folder);

    const int status = encode_test::runInChild([&] {
      if (!encode_test::dropPrivileges()) {
        return 2;
      }
      return tonalyx::replaceFileContent(path.c_str(), asBytes("new")) ? 1 : 0;
    });
    ASSERT_NE(status, 2) << "cannot drop privileges";
    EXPECT_EQ(status, c.replaced ? 1 : 0);
    EXPECT_EQ(readFileBytes(path), c.replaced ? "new" : "old");
    EXPECT_EQ(permissionsOf(path), c.file);
    EXPECT_EQ(entriesOf(folder), std::set<std::string>{"take.mp3"});
  }
}

}  // namespace
