// The log callback slot: one call per message, to whichever callback the slot
// holds when the message is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"
#include "tonalyx.h"

namespace {

// The callback is a plain function pointer and cannot carry state, so each one records into a
// vector at namespace scope. Copying into a string keeps the text after the callback returns.
std::vector<std::string> first, second;
void toFirst(const char* message) { first.emplace_back(message); }
void toSecond(const char* message) { second.emplace_back(message); }

class LogCallbackSlot : public testing::Test {
 protected:
  // The vectors outlive each fixture object, so messages from an earlier test would otherwise be
  // counted in the next.
  void SetUp() override {
    first.clear();
    second.clear();
  }
  // The slot belongs to the library, not to the fixture, so it is emptied for whichever test runs
  // next.
  void TearDown() override { setLogCallback(nullptr); }
  test_support::TempDir dir;
};

TEST_F(LogCallbackSlot, ReplacingTheCallbackRedirectsLaterMessages) {
  const std::string missing = dir.file("missing.wav");
  setLogCallback(&toFirst);
  EXPECT_EQ(decodeAudio(missing.c_str(), nullptr, nullptr, nullptr), nullptr);
  setLogCallback(&toSecond);
  EXPECT_EQ(detectKey(missing.c_str(), 0), -1);
  EXPECT_EQ(intgLoudness(missing.c_str()), 0.0f);

  EXPECT_EQ(first, std::vector<std::string>{"file not found\n"});
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(second, (std::vector<std::string>{"file not found\n", "file not found\n"}));
}

TEST_F(LogCallbackSlot, WithNoCallbackFailuresStillReturnTheirValues) {
  setLogCallback(&toFirst);
  // Setting a callback first shows that null removes it, which the empty vector at the end
  // confirms.
  setLogCallback(nullptr);
  const std::string missing = dir.file("missing.mp3");
  EXPECT_EQ(decodeAudio(missing.c_str(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(detectKey(missing.c_str(), 0), -1);
  EXPECT_EQ(encodeAudio(missing.c_str()), 1);
  EXPECT_EQ(intgLoudness(missing.c_str()), 0.0f);
  freeAudio(nullptr);
  EXPECT_TRUE(first.empty());
}

TEST_F(LogCallbackSlot, NullPathsFailLikeMissingFiles) {
  setLogCallback(&toFirst);
  EXPECT_EQ(decodeAudio(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(detectKey(nullptr, 0), -1);
  EXPECT_EQ(encodeAudio(nullptr), 1);
  EXPECT_EQ(intgLoudness(nullptr), 0.0f);
  // Four copies, one for each export called above.
  EXPECT_EQ(first, std::vector<std::string>(4, "file not found\n"));
}

}  // namespace
