#include "fileio/file_replace.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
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

// Several names for one file: all of them see the new content.
TEST(FileReplaceTest, KeepsHardLinks) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  writeFileBytes(path, std::string(4000, 'o'));
  fs::create_hard_link(path, dir.file("also.mp3"));

  ASSERT_TRUE(tonalyx::replaceFileContent(path.c_str(), asBytes("new")));
  EXPECT_EQ(readFileBytes(path), "new");
  EXPECT_EQ(readFileBytes(dir.file("also.mp3")), "new");
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"also.mp3", "take.mp3"}));
}

TEST(FileReplaceTest, KeepsExtendedAttributes) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  writeFileBytes(path, "old");
  const std::string value = "recorded on the balcony";
  if (::setxattr(path.c_str(), "user.comment", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }

  ASSERT_TRUE(tonalyx::replaceFileContent(path.c_str(), asBytes("new")));
  EXPECT_EQ(readFileBytes(path), "new");
  std::string kept(64, '\0');
  const ssize_t size = ::getxattr(path.c_str(), "user.comment", kept.data(), kept.size());
  ASSERT_GE(size, 0) << "attribute lost";
  kept.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(kept, value);
  EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"take.mp3"});
}

// A shared folder: the file belongs to another user and is writable by a
// group the caller is a member of. The caller may write it but may not give
// a new file that owner, so the rewrite happens in place.
TEST(FileReplaceTest, GroupMemberKeepsTheOwnerAndGroupOfAnotherUsersFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to set up two users sharing a group";
  }
  constexpr uid_t kOwner = 4711;
  constexpr gid_t kSharedGroup = 4712;
  test_support::TempDir dir;
  const fs::path folder = dir.path() / "shared";
  const std::string path = (folder / "take.mp3").string();
  fs::create_directory(folder);
  writeFileBytes(path, std::string(3000, 'o'));
  ASSERT_EQ(::chown(folder.c_str(), kOwner, kSharedGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  ASSERT_EQ(::chown(path.c_str(), kOwner, kSharedGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);

  const int status = encode_test::runInChild([&] {
    if (::setgroups(1, &kSharedGroup) != 0 || !encode_test::dropPrivileges(false)) {
      return 2;
    }
    return tonalyx::replaceFileContent(path.c_str(), asBytes("new")) ? 1 : 0;
  });
  ASSERT_NE(status, 2) << "cannot drop privileges";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readFileBytes(path), "new");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, kOwner);
  EXPECT_EQ(after.st_gid, kSharedGroup);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(entriesOf(folder), std::set<std::string>{"take.mp3"});
}

// A rewrite in place that fails at each of its writes (no file may grow
// past the limit): the original stays, or comes back from the backup, under
// every name, and nothing is left beside it.
TEST(FileReplaceTest, FailedRewriteInPlaceKeepsOrRestoresTheOriginal) {
  struct Case {
    const char* failingWrite;
    std::size_t originalBytes;
    rlim_t limit;
    std::size_t replacementBytes;
  };
  const Case cases[] = {
      {"backup", 5000, 4096, 10}, {"journal", 3, 48, 3}, {"new content", 3000, 4096, 64 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingWrite);
    test_support::TempDir dir;
    const std::string path = dir.file("take.mp3");
    const std::string original(c.originalBytes, 'o');
    writeFileBytes(path, original);
    fs::create_hard_link(path, dir.file("also.mp3"));

    const int status = encode_test::runInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.limit, c.limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return 2;
      }
      const std::string replacement(c.replacementBytes, 'n');
      return tonalyx::replaceFileContent(path.c_str(), asBytes(replacement)) ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "1: reported success, 2: no limit";
    EXPECT_EQ(readFileBytes(path), original);
    EXPECT_EQ(readFileBytes(dir.file("also.mp3")), original);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"also.mp3", "take.mp3"}));
  }
}

// What a crashed call left behind goes on the next call in that folder; what
// may still be in use, or is not ours, stays.
TEST(FileReplaceTest, RemovesStaleTemporariesOfItsOwnNaming) {
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::seconds;
  test_support::TempDir dir;
  writeFileBytes(dir.file("take.mp3"), "old");
  const auto leave = [&](const std::string& name, seconds age,
                         const std::string& content = "left over") {
    writeFileBytes(dir.file(name), content);
    const auto then = std::chrono::system_clock::now() - age;
    const timespec times[2] = {{std::chrono::system_clock::to_time_t(then), 0},
                               {std::chrono::system_clock::to_time_t(then), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
  };
  leave(".take.mp3.tonalyx-new.Ab1234", minutes(5));   // stale: goes
  leave(".other.mp3.tonalyx-new.Cd5678", minutes(5));  // stale: goes
  leave(".take.mp3.tonalyx-new.Ef9012", seconds(0));   // unlocked: its writer died
  leave(".take.mp3.tonalyx-new.Gh3456", minutes(5));   // locked below: in use
  leave(".take.mp3.tonalyx-old.Ij7890", hours(2));     // backup, still recent
  leave(".take.mp3.tonalyx-old.Kl1234", hours(48));    // stale backup: goes
  leave(".take.mp3.Mn5678", hours(48));                // not ours
  leave("notes.tonalyx-new.Op9012", hours(48));        // not hidden: not ours
  // A journal that was never finished: its writer died before overwriting
  // anything, so its backup is a spare copy. Both go.
  leave(".take.mp3.tonalyx-journal.Qr3456", minutes(5), "tonalyx rewrite");
  leave(".take.mp3.tonalyx-old.Qr3456", minutes(5));
  // Another version's journal keeps its backup, however old.
  leave(".take.mp3.tonalyx-journal.St7890", hours(48), "tonalyx rewrite journal 9\nmore");
  leave(".take.mp3.tonalyx-old.St7890", hours(48));
  const int held = ::open(dir.file(".take.mp3.tonalyx-new.Gh3456").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(tonalyx::replaceFileContent(dir.file("take.mp3").c_str(), asBytes("new")));
  ::close(held);
  EXPECT_EQ(entriesOf(dir.path()),
            (std::set<std::string>{"take.mp3", ".take.mp3.tonalyx-new.Gh3456",
                                   ".take.mp3.tonalyx-old.Ij7890", ".take.mp3.Mn5678",
                                   "notes.tonalyx-new.Op9012", ".take.mp3.tonalyx-journal.St7890",
                                   ".take.mp3.tonalyx-old.St7890"}));
}

}  // namespace
