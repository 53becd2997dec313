/*
 * Round-trips a sample journal through serializeJournal and parseJournal, then feeds the parser
 * cut, altered, lengthened and foreign input to pin which status each one gets.
 */
#include "fileio/rewrite_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tonalyx::JournalStatus;

// The numbers all differ, so two fields swapped in writing or reading would fail the comparison.
// The second digest has its top bit set and the name holds a space, which catches lost high bits
// and splitting at blanks.
tonalyx::RewriteJournal sampleJournal() {
  return {{2049, 917514, true, 1799092689, 596554107},
          1058400,
          0x0123456789abcdefULL,
          96000,
          0xfedcba9876543210ULL,
          "take one.mp3"};
}

TEST(RewriteJournalTest, ReadsBackWhatWasWritten) {
  const tonalyx::JournalReading reading =
      tonalyx::parseJournal(tonalyx::serializeJournal(sampleJournal()));
  // Stops here on failure, as the fields mean nothing unless the reading is complete.
  ASSERT_EQ(reading.status, JournalStatus::complete);
  const tonalyx::RewriteJournal& journal = reading.journal;
  const tonalyx::RewriteJournal expected = sampleJournal();
  EXPECT_EQ(journal.target.device, expected.target.device);
  EXPECT_EQ(journal.target.inode, expected.target.inode);
  EXPECT_EQ(journal.target.hasBirthTime, expected.target.hasBirthTime);
  EXPECT_EQ(journal.target.birthSeconds, expected.target.birthSeconds);
  EXPECT_EQ(journal.target.birthNanoseconds, expected.target.birthNanoseconds);
  EXPECT_EQ(journal.originalSize, expected.originalSize);
  EXPECT_EQ(journal.originalDigest, expected.originalDigest);
  EXPECT_EQ(journal.newSize, expected.newSize);
  EXPECT_EQ(journal.newDigest, expected.newDigest);
  EXPECT_EQ(journal.targetName, expected.targetName);
}

// A journal cut anywhere, or with any byte changed, was never finished: its
// writer cannot have started overwriting. Only a whole one is acted on.
TEST(RewriteJournalTest, CutOrDamagedJournalIsIncomplete) {
  const std::vector<unsigned char> whole = tonalyx::serializeJournal(sampleJournal());
  // Starts at 0, so an empty journal counts as incomplete too; the full length is left out because
  // it must parse.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_EQ(tonalyx::parseJournal({whole.data(), size}).status, JournalStatus::incomplete)
        << "cut at " << size;
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::vector<unsigned char> damaged = whole;
    damaged[at] ^= 0x01;
    // Not narrowed to incomplete: a flipped bit in the format line can make the journal look like
    // another version's.
    EXPECT_NE(tonalyx::parseJournal(damaged).status, JournalStatus::complete) << "byte " << at;
  }
  // Even one extra byte after a whole journal must be noticed.
  std::vector<unsigned char> longer = whole;
  longer.push_back(0);
  EXPECT_EQ(tonalyx::parseJournal(longer).status, JournalStatus::incomplete);
}

// Another version's journal is not ours to judge (nor to remove).
TEST(RewriteJournalTest, OtherFormatVersionIsLeftAlone) {
  // The body is no valid journal, so the status has to come from the first line alone.
  const std::string other = "tonalyx rewrite journal 9\nwhatever it holds";
  EXPECT_EQ(
      tonalyx::parseJournal({reinterpret_cast<const unsigned char*>(other.data()), other.size()})
          .status,
      JournalStatus::unknownFormat);
}

}  // namespace
