// The journalled overwrite of a region of a file, killed at each of its
// checkpoints, and what the recovery of the folder makes of what is left.
#include "fileio/region_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "child_process.h"
#include "fileio/file_identity.h"
#include "fileio/rewrite_checkpoint.h"
#include "fileio/unique_fd.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFileBytes;
using test_support::writeFileBytes;
using tonalyx::RewriteCheckpoint;

// Set inside each child before its overwrite starts, so the parent's copy keeps this initial value
// and no kill can hit the test process itself.
RewriteCheckpoint killAt = RewriteCheckpoint::journalSynced;

void killAtCheckpoint(RewriteCheckpoint reached) {
  if (reached == killAt) {
    ::raise(SIGKILL);
  }
}

// The 29 new bytes cover offsets 1000 to 1028, well inside the 8192-byte file, so the overwrite
// never changes the file's size.
constexpr std::size_t kOffset = 1000;
const std::string kNewBytes = "the new tag, of the same size";

// The letters repeat every 23 bytes, from 'a' to 'w', so bytes put back at a shifted offset would
// show up as a difference. Offset 1000, for instance, holds 'l', since 1000 % 23 is 11.
std::string original() {
  std::string content(8192, 'a');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>('a' + i % 23);
  }
  return content;
}

std::string tagged() {
  std::string content = original();
  content.replace(kOffset, kNewBytes.size(), kNewBytes);
  return content;
}

// Returns 0 on success and an errno value if the open fails. In a child this result becomes the
// exit status.
int overwrite(const std::string& path) {
  const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
  const std::span bytes{reinterpret_cast<const unsigned char*>(kNewBytes.data()), kNewBytes.size()};
  return fd ? tonalyx::overwriteRegion(path, fd.get(), kOffset, bytes) : errno;
}

// Overwrites in a child killed at `checkpoint`: true when it was.
bool killedAt(const std::string& path, RewriteCheckpoint checkpoint) {
  encode_test::Child child{[&] {
    killAt = checkpoint;
    tonalyx::setRewriteCheckpointObserver(killAtCheckpoint);
    return overwrite(path);
  }};
  const int status = child.waitForEnd();
  // A child that never reaches the checkpoint exits normally, which gives false here, so a
  // checkpoint that is no longer reported fails the test instead of passing unnoticed.
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Gives full paths, not bare names, so callers can read or rewrite a journal directly.
std::vector<std::string> journalsIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tonalyx-region.") != std::string::npos) {
      names.push_back(entry.path().string());
    }
  }
  return names;
}

std::vector<std::string> recover(const fs::path& folder) {
  const tonalyx::UniqueFd folderFd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  return tonalyx::recoverInterruptedRegionWrites(folderFd.get());
}

TEST(RegionJournal, AnOverwriteChangesOnlyTheRegionAndLeavesNoJournal) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  writeFileBytes(path, original());
  ASSERT_EQ(overwrite(path), 0);
  EXPECT_TRUE(readFileBytes(path) == tagged());
  EXPECT_TRUE(journalsIn(dir.path()).empty());
}

// Killed at each checkpoint, the file is old or new once the folder is
// recovered, and no journal is left.
struct KillCase {
  RewriteCheckpoint checkpoint;
  bool tornByHand;  // half the new bytes written over the region afterwards
  bool expectNew;
  // Whether recovery lists the file in its result. An intact file, old or new, is not listed even
  // though its journal is removed.
  bool expectPutBack;
};

class RegionJournalKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(RegionJournalKill, RecoveryLeavesTheFileOldOrNew) {
  const KillCase& kill = GetParam();
  test_support::TempDir dir;
  const std::string path = dir.file("take.flac");
  writeFileBytes(path, original());
  ASSERT_TRUE(killedAt(path, kill.checkpoint));
  // Even after targetSynced the journal must still exist, as it goes only once the new bytes are
  // on disk.
  ASSERT_EQ(journalsIn(dir.path()).size(), 1U);
  if (kill.tornByHand) {
    std::string torn = readFileBytes(path);
    // Half of 29 is 14, so offsets 1000 to 1013 become new and 1014 to 1028 stay old: a region
    // matching neither version.
    torn.replace(kOffset, kNewBytes.size() / 2, kNewBytes.substr(0, kNewBytes.size() / 2));
    writeFileBytes(path, torn);
  }
  const std::vector<std::string> putBack = recover(dir.path());
  EXPECT_TRUE(readFileBytes(path) == (kill.expectNew ? tagged() : original()));
  EXPECT_EQ(putBack.size(), kill.expectPutBack ? 1U : 0U);
  EXPECT_TRUE(journalsIn(dir.path()).empty());
}

// Names are picked by position, so this array must stay in step with the Values list below; a case
// added there without a name here would read past the end.
std::string killCaseName(const ::testing::TestParamInfo<KillCase>& info) {
  static const char* const kNames[] = {"JournalSynced", "JournalSyncedThenTorn", "TargetWritten",
                                       "TargetSynced"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    EveryCheckpoint, RegionJournalKill,
    ::testing::Values(KillCase{RewriteCheckpoint::journalSynced, false, false, false},
                      KillCase{RewriteCheckpoint::journalSynced, true, false, true},
                      KillCase{RewriteCheckpoint::targetWritten, false, true, false},
                      KillCase{RewriteCheckpoint::targetSynced, false, true, false}),
    killCaseName);

TEST(RegionJournal, AJournalCutShortOrWhoseFileWasReplacedGoesAndTouchesNothing) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.ogg");
  writeFileBytes(path, original());
  ASSERT_TRUE(killedAt(path, RewriteCheckpoint::journalSynced));
  const std::string journal = journalsIn(dir.path()).at(0);
  // Kept in memory because the first recovery deletes the journal, and the second half of the test
  // writes it back under the same name.
  const std::string whole = readFileBytes(journal);

  // Cut short, as a crash while it was written leaves it.
  writeFileBytes(journal, whole.substr(0, whole.size() / 2));
  std::string torn = original();
  // '!' occurs in neither the old nor the new content, so any write by recovery to this byte would
  // be noticed.
  torn[kOffset] = '!';
  writeFileBytes(path, torn);
  EXPECT_TRUE(recover(dir.path()).empty());
  EXPECT_TRUE(readFileBytes(path) == torn);
  EXPECT_TRUE(journalsIn(dir.path()).empty());

  // Whole, but the name now leads to another file (renamed over it; the old
  // one kept open elsewhere under another name, as a backup tool might).
  writeFileBytes(journal, whole);
  // Renaming keeps the old file in existence, so the new file cannot be given its inode number, as
  // could happen after a delete.
  fs::rename(path, dir.file("take.ogg.bak"));
  writeFileBytes(path, torn);
  EXPECT_TRUE(recover(dir.path()).empty());
  EXPECT_TRUE(readFileBytes(path) == torn);
  EXPECT_TRUE(journalsIn(dir.path()).empty());
}

// After a kill, the file's inode holds another file of the same length: the
// first deleted and its inode number given to a new one, or the file
// rewritten by another program. Its region is made to look like a torn
// overwrite (half new, half old), so only the journal's identity and context
// checks stand between the journal's old bytes and a stranger's content;
// with and without birth times (the context digest is then all there is).
enum class Stranger { newFileInTheInode, sameInodeRewritten, regionWrittenOver };

struct StrangerCase {
  Stranger stranger;
  bool birthTimesIgnored;
  bool journalStays;  // when it may still be the file, changed since
};

class RegionJournalStranger : public ::testing::TestWithParam<StrangerCase> {
 protected:
  void TearDown() override { tonalyx::ignoreBirthTimes(false); }
};

std::string strangerContent(Stranger stranger) {
  std::string content =
      stranger == Stranger::regionWrittenOver ? original() : std::string(8192, 'z');
  const std::size_t half = kNewBytes.size() / 2;
  content.replace(kOffset, half, kNewBytes.substr(0, half));
  content.replace(kOffset + half, kNewBytes.size() - half,
                  original().substr(kOffset + half, kNewBytes.size() - half));
  if (stranger == Stranger::regionWrittenOver) {
    content[kOffset + kNewBytes.size() - 1] = '#';
  }
  return content;
}

TEST_P(RegionJournalStranger, TheOldBytesNeverReachAnotherFile) {
  const StrangerCase& test = GetParam();
  tonalyx::ignoreBirthTimes(test.birthTimesIgnored);
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  writeFileBytes(path, original());
  ASSERT_TRUE(killedAt(path, RewriteCheckpoint::journalSynced));
  const std::string content = strangerContent(test.stranger);
  if (test.stranger == Stranger::newFileInTheInode) {
    if (!test_support::replaceInTheSameInode(path, content)) {
      GTEST_SKIP() << "this file system does not hand a freed inode number back";
    }
  } else {
    writeFileBytes(path, content);
  }
  EXPECT_TRUE(recover(dir.path()).empty());
  EXPECT_TRUE(readFileBytes(path) == content);
  EXPECT_EQ(journalsIn(dir.path()).size(), test.journalStays ? 1U : 0U);
}

std::string strangerCaseName(const ::testing::TestParamInfo<StrangerCase>& info) {
  static const char* const kNames[] = {"NewFileInTheInode", "SameInodeRewritten",
                                       "RegionWrittenOver"};
  return std::string(kNames[static_cast<int>(info.param.stranger)]) +
         (info.param.birthTimesIgnored ? "WithoutBirthTimes" : "");
}

INSTANTIATE_TEST_SUITE_P(ReusedOrChanged, RegionJournalStranger,
                         ::testing::Values(StrangerCase{Stranger::newFileInTheInode, false, false},
                                           StrangerCase{Stranger::newFileInTheInode, true, true},
                                           StrangerCase{Stranger::sameInodeRewritten, false, true},
                                           StrangerCase{Stranger::sameInodeRewritten, true, true},
                                           StrangerCase{Stranger::regionWrittenOver, false, true}),
                         strangerCaseName);

// From now on, statx fails with EPERM in this process, as some container
// sandboxes make it; false when the filter cannot be set.
bool refuseStatx() {
#if defined(__x86_64__)
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  return false;
#endif
}

// Where statx is refused, the file is known by device and inode alone, as on
// a file system without birth times: the write in place still goes ahead.
TEST(RegionJournal, WritesInPlaceWhereStatxIsRefused) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.mp3");
  writeFileBytes(path, original());
  const int status = encode_test::runInChild([&] {
    if (!refuseStatx()) {
      return 2;
    }
    struct stat plain {};
    const tonalyx::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    const std::optional<tonalyx::FileIdentity> identity = tonalyx::identityOf(fd.get());
    if (!identity || ::fstat(fd.get(), &plain) != 0 || identity->hasBirthTime ||
        identity->inode != plain.st_ino) {
      return 3;
    }
    return overwrite(path) == 0 ? 0 : 4;
  });
  if (status == 2) {
    GTEST_SKIP() << "no system call filter on this machine";
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(readFileBytes(path) == tagged());
  EXPECT_TRUE(journalsIn(dir.path()).empty());
}

TEST(RegionJournal, AJournalLockedByALiveWriterIsLeftAlone) {
  test_support::TempDir dir;
  const std::string path = dir.file("take.wav");
  writeFileBytes(path, original());
  encode_test::Child writer{[&] {
    killAt = RewriteCheckpoint::journalSynced;
    tonalyx::setRewriteCheckpointObserver([](RewriteCheckpoint reached) {
      if (reached == killAt) {
        ::raise(SIGSTOP);
      }
    });
    return overwrite(path);
  }};
  ASSERT_TRUE(writer.waitUntilStopped());
  EXPECT_TRUE(recover(dir.path()).empty());
  // This is the telling check: an empty result alone would also come from a journal dropped beside
  // an intact file.
  EXPECT_EQ(journalsIn(dir.path()).size(), 1U);
  writer.resume();
  const int status = writer.waitForEnd();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(readFileBytes(path) == tagged());
  EXPECT_TRUE(journalsIn(dir.path()).empty());
}

}  // namespace
