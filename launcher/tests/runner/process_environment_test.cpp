// The launcher's environment writes, which the embedded program's os.environ
// goes through while the launcher's threads read the environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_environment.h"

namespace {

std::string valueOf(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "<unset>";
}

TEST(ProcessEnvironmentTest, SetsReplacesAndUnsetsAsSetenvDoes) {
  ASSERT_TRUE(setProcessVariable("ORVEL_TEST_SET", "first"));
  EXPECT_EQ(valueOf("ORVEL_TEST_SET"), "first");
  ASSERT_TRUE(setProcessVariable("ORVEL_TEST_SET", "a=b"));
  EXPECT_EQ(valueOf("ORVEL_TEST_SET"), "a=b");
  ASSERT_TRUE(setProcessVariable("ORVEL_TEST_SET_LONGER", ""));
  EXPECT_EQ(valueOf("ORVEL_TEST_SET_LONGER"), "");
  ASSERT_TRUE(unsetProcessVariable("ORVEL_TEST_SET"));
  EXPECT_EQ(valueOf("ORVEL_TEST_SET"), "<unset>");
  EXPECT_EQ(valueOf("ORVEL_TEST_SET_LONGER"), "") << "a name that merely starts the same stays";
  EXPECT_TRUE(unsetProcessVariable("ORVEL_TEST_NEVER_SET"));
  EXPECT_TRUE(unsetProcessVariable("ORVEL_TEST_SET_LONGER"));
  EXPECT_NE(valueOf("PATH"), "<unset>") << "the inherited variables stay";
}

TEST(ProcessEnvironmentTest, RefusesNamesThatCannotBeVariables) {
  const QByteArray withNul("A\0B", 3);
  for (const QByteArray& name : {QByteArray(), QByteArray("A=B"), withNul}) {
    EXPECT_FALSE(setProcessVariable(name, "x")) << name.toStdString();
    EXPECT_FALSE(unsetProcessVariable(name)) << name.toStdString();
  }
  EXPECT_FALSE(setProcessVariable("ORVEL_TEST_NUL", withNul));
  EXPECT_EQ(valueOf("ORVEL_TEST_NUL"), "<unset>");
  EXPECT_EQ(valueOf("A"), "<unset>");
}

// Threads that read every variable, as the toolkit's getenv calls do, while
// another adds hundreds of names, changes and removes them: each table and
// text a reader holds must stay valid (the sanitizers see any read of freed
// memory), and every reader finds only whole entries.
TEST(ProcessEnvironmentTest, ReadersStayValidWhileTheTableGrowsAndShrinks) {
  std::atomic<bool> writing{true};
  std::atomic<long> malformed{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (writing.load()) {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
          if (std::strchr(*entry, '=') == nullptr) {
            ++malformed;
          }
        }
        std::getenv("ORVEL_TEST_GROWN_0");
      }
    });
  }
  constexpr int kNames = 600;
  for (int i = 0; i < kNames; ++i) {
    const QByteArray name = "ORVEL_TEST_GROWN_" + QByteArray::number(i);
    ASSERT_TRUE(setProcessVariable(name, QByteArray::number(i)));
    ASSERT_TRUE(setProcessVariable(name, "changed " + QByteArray::number(i)));
    if (i % 3 == 0) {
      ASSERT_TRUE(unsetProcessVariable(name));
    }
  }
  writing = false;
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(malformed.load(), 0);
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "ORVEL_TEST_GROWN_" + std::to_string(i);
    EXPECT_EQ(valueOf(name.c_str()), i % 3 == 0 ? "<unset>" : "changed " + std::to_string(i));
    unsetProcessVariable(QByteArray::fromStdString(name));
  }
}

}  // namespace
