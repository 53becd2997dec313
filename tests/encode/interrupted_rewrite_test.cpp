// A rewrite in place (the path a hard-linked file takes) killed at each of
// its checkpoints, and what the next call in the folder makes of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "child_process.h"
#include "fileio/rewrite_checkpoint.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "tonalyx.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFileBytes;
using test_support::writeFileBytes;
using tonalyx::RewriteCheckpoint;

// Read by the observer in a child; each child sets it before it starts.
RewriteCheckpoint stopAt = RewriteCheckpoint::backupSynced;
int stopSignal = SIGKILL;

void stopAtCheckpoint(RewriteCheckpoint reached) {
  if (reached == stopAt) {
    ::raise(stopSignal);
  }
}

// Runs encodeAudio on `path` in a child that raises `signal` at `checkpoint`.
std::unique_ptr<encode_test::Child> encodeInChild(const std::string& path,
                                                  RewriteCheckpoint checkpoint, int signal) {
  return std::make_unique<encode_test::Child>([=] {
    stopAt = checkpoint;
    stopSignal = signal;
    tonalyx::setRewriteCheckpointObserver(stopAtCheckpoint);
    return encodeAudio(path.c_str());
  });
}

bool killedAt(const std::string& path, RewriteCheckpoint checkpoint) {
  const int status = encodeInChild(path, checkpoint, SIGKILL)->waitForEnd();
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The names in `folder` that hold one of our backups.
std::vector<std::string> backupsIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : entriesOf(folder)) {
    if (name.find(".tonalyx-old.") != std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

// 0.3 s of silence, 1.5 s of a tone, 0.3 s of silence, stereo at 44.1 kHz:
// the re-encoded file is much shorter than the original, so a rewrite cut
// short leaves the old tail behind the new bytes.
std::vector<float> toneBetweenSilences() {
  std::vector<float> stereo(2 * 13230, 0.0f);
  const std::vector<float> tone = test_support::sine(440.0, 0.5, 1.5, 44100, 2);
  stereo.insert(stereo.end(), tone.begin(), tone.end());
  stereo.insert(stereo.end(), 2 * 13230, 0.0f);
  return stereo;
}

// A folder with "take.mp3", also known as "also.mp3", and "other.mp3"; the
// original bytes and what a complete encode makes of them.
class InterruptedRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::writeMp3(take, toneBetweenSilences(), 2, 44100);
    original = readFileBytes(take);
    fs::create_hard_link(take, dir.file("also.mp3"));
    writeFileBytes(other, original);

    test_support::TempDir elsewhere;
    const std::string copy = elsewhere.file("copy.mp3");
    writeFileBytes(copy, original);
    ASSERT_EQ(encodeAudio(copy.c_str()), 0);
    encoded = readFileBytes(copy);
    ASSERT_LT(encoded.size(), original.size());
  }

  void expectTakeHolds(const std::string& content) const {
    EXPECT_TRUE(readFileBytes(take) == content) << "size " << readFileBytes(take).size();
    EXPECT_TRUE(readFileBytes(dir.file("also.mp3")) == content);
  }

  test_support::TempDir dir;
  std::string take = dir.file("take.mp3");
  std::string other = dir.file("other.mp3");
  std::string original;
  std::string encoded;
};

// The first checkpoint is where the rewrite of "take.mp3" dies; any further
// one is where the next call (on "other.mp3") dies while restoring it. Then
// one more call on "other.mp3" runs to the end.
TEST_F(InterruptedRewriteTest, NextCallFindsTheFileWholeAfterAKillAtEachCheckpoint) {
  struct Case {
    std::vector<RewriteCheckpoint> killedAt;
    bool endsNew;     // otherwise the original
    bool backupLeft;  // a backup without journal, removed once stale
  };
  using enum RewriteCheckpoint;
  const Case cases[] = {
      {{backupSynced}, false, true},
      {{journalSynced}, false, false},
      {{targetWritten}, false, false},
      {{targetTruncated}, true, false},
      {{targetSynced}, true, false},
      {{journalRemoved}, true, true},
      {{targetWritten, restoreWritten}, false, false},
      {{targetWritten, restoreSynced}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.killedAt.front()) * 10 + static_cast<int>(c.killedAt.back()));
    writeFileBytes(take, original);
    writeFileBytes(other, original);
    for (const std::string& name : backupsIn(dir.path())) {
      fs::remove(dir.path() / name);
    }

    ASSERT_TRUE(killedAt(take, c.killedAt.front())) << "checkpoint not reached";
    if (c.killedAt.front() == targetWritten) {
      // What the kill leaves: new frames in front of the old tail.
      const std::string torn = readFileBytes(take);
      ASSERT_EQ(torn.size(), original.size());
      ASSERT_EQ(torn.substr(0, encoded.size()), encoded);
    }
    for (std::size_t at = 1; at < c.killedAt.size(); ++at) {
      ASSERT_TRUE(killedAt(other, c.killedAt[at])) << "restore checkpoint not reached";
    }
    ASSERT_EQ(encodeAudio(other.c_str()), 0);

    expectTakeHolds(c.endsNew ? encoded : original);
    const std::vector<std::string> backups = backupsIn(dir.path());
    ASSERT_EQ(backups.size(), c.backupLeft ? 1u : 0u);
    if (c.backupLeft) {
      EXPECT_TRUE(readFileBytes(dir.file(backups.front())) == original);
    }
    std::set<std::string> expected{"also.mp3", "other.mp3", "take.mp3"};
    expected.insert(backups.begin(), backups.end());
    EXPECT_EQ(entriesOf(dir.path()), expected);
  }
}

// The next call on the torn file itself gets its original back before
// reading it, and so writes what an uninterrupted call would have written.
TEST_F(InterruptedRewriteTest, TornFileEncodedAgainComesOutAsIfNeverInterrupted) {
  ASSERT_TRUE(killedAt(take, RewriteCheckpoint::targetWritten));

  ASSERT_EQ(encodeAudio(take.c_str()), 0);
  expectTakeHolds(encoded);
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"also.mp3", "other.mp3", "take.mp3"}));
}

// However long the torn file waits for the next call, its backup is
// restored, never cleaned away as stale.
TEST_F(InterruptedRewriteTest, OldBackupOfATornFileIsRestoredNotRemoved) {
  ASSERT_TRUE(killedAt(take, RewriteCheckpoint::targetWritten));
  const auto dayAndAnHourAgo = std::chrono::system_clock::to_time_t(
      std::chrono::system_clock::now() - std::chrono::hours(25));
  const timespec times[2] = {{dayAndAnHourAgo, 0}, {dayAndAnHourAgo, 0}};
  for (const std::string& name : entriesOf(dir.path())) {
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
  }

  ASSERT_EQ(encodeAudio(other.c_str()), 0);
  expectTakeHolds(original);
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"also.mp3", "other.mp3", "take.mp3"}));
}

// A rewrite that is merely slow is not mistaken for a dead one: a call on
// another file of the folder leaves its half-written target, journal and
// backup alone, and the rewrite then finishes.
TEST_F(InterruptedRewriteTest, LiveRewriteIsLeftToFinish) {
  const auto slow = encodeInChild(take, RewriteCheckpoint::targetWritten, SIGSTOP);
  ASSERT_TRUE(slow->waitUntilStopped());
  const std::string halfWritten = readFileBytes(take);
  ASSERT_NE(halfWritten, original);

  EXPECT_EQ(encodeAudio(other.c_str()), 0);
  EXPECT_TRUE(readFileBytes(take) == halfWritten);
  EXPECT_EQ(entriesOf(dir.path()).size(), 5u) << "journal and backup beside the three files";

  slow->resume();
  const int status = slow->waitForEnd();
  ASSERT_TRUE(status != -1 && WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectTakeHolds(encoded);
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"also.mp3", "other.mp3", "take.mp3"}));
}

// Once the torn file has been replaced by another file (by the user, say),
// the backup is the only copy of the original left and nothing tells what
// to do with it: it stays, and so does the journal.
TEST_F(InterruptedRewriteTest, BackupOfAFileReplacedSinceStays) {
  ASSERT_TRUE(killedAt(take, RewriteCheckpoint::targetWritten));
  fs::remove(take);
  writeFileBytes(take, "another recording");

  ASSERT_EQ(encodeAudio(other.c_str()), 0);
  EXPECT_EQ(readFileBytes(take), "another recording");
  const std::vector<std::string> backups = backupsIn(dir.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(readFileBytes(dir.file(backups.front())) == original);
  EXPECT_EQ(entriesOf(dir.path()).size(), 5u) << "journal and backup beside the three files";
}

// The file deleted under all its names and its inode number given to a new
// file: the backup must not be written over the stranger, although device
// and inode match (the birth time tells them apart). It stays, with its
// journal, as for any file replaced since.
TEST_F(InterruptedRewriteTest, ABackupIsNeverRestoredOverAFileThatTookTheInode) {
  ASSERT_TRUE(killedAt(take, RewriteCheckpoint::targetWritten));
  fs::remove(dir.file("also.mp3"));
  if (!test_support::replaceInTheSameInode(take, "another recording")) {
    GTEST_SKIP() << "this file system does not hand a freed inode number back";
  }
  ASSERT_EQ(encodeAudio(other.c_str()), 0);
  EXPECT_EQ(readFileBytes(take), "another recording");
  const std::vector<std::string> backups = backupsIn(dir.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(readFileBytes(dir.file(backups.front())) == original);
}

// A full disk, as far as the child can tell: no file may grow past 1 KiB, so
// neither the new file nor the backup of a hard-linked one can be written.
TEST_F(InterruptedRewriteTest, FullDiskLeavesTheOriginalAndSaysSo) {
  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "in place" : "by rename");
    const std::string path = hardLinked ? take : other;
    const int status = encode_test::runInChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1024, 1024};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return 2;
      }
      test_support::LogCapture log;
      if (encodeAudio(path.c_str()) != 1) {
        return 3;
      }
      return log.messages() == std::vector<std::string>{"failed to open output file\n"} ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "2: no limit, 3: not a failure, 4: wrong messages";
    EXPECT_TRUE(readFileBytes(path) == original);
    expectTakeHolds(original);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"also.mp3", "other.mp3", "take.mp3"}));
  }
}

}  // namespace
