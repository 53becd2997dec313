/*
 * Checks the text that goes with integer key codes in each notation, and the parsing of notation
 * names. Tables pin single codes, while a loop over 0 to 23 checks how neighbouring keys relate.
 * In the tables even codes are major and odd codes minor, and half the code, rounded down, counts
 * semitones up from A.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "key_names.h"

TEST(KeyNames, NamesAndCamelotCodes) {
  const struct {
    int code;
    const char* name;
    const char* camelot;
  } cases[] = {{0, "A major", "11B"},
               {1, "A minor", "8A"},
               {6, "C major", "8B"},
               {8, "D♭ major", "3B"},
               {9, "C♯ minor", "12A"},
               {13, "E♭ minor", "2A"},
               {19, "F♯ minor", "11A"},
               {20, "G major", "9B"},
               {23, "G♯ minor", "1A"},
               {24, "", ""},
               {-1, "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(cli::keyName(c.code), c.name) << c.code;
    EXPECT_EQ(cli::camelotCode(c.code), c.camelot) << c.code;
  }
}

TEST(KeyNames, CamelotWheelIsACircleOfFifths) {
  // Each of the 24 positions once; a fifth up (7 semitones, code + 14) is
  // one step clockwise, and a minor key shares the number of its relative
  // major (3 semitones up, code + 5).
  std::set<std::string> seen;
  // std::stoi stops at the letter, so "11B" gives 11. It throws on an empty string, so callers
  // must pass codes from 0 to 23.
  const auto number = [](int code) { return std::stoi(cli::camelotCode(code)); };
  for (int code = 0; code < 24; ++code) {
    seen.insert(cli::camelotCode(code));
    // Code 0 has number 11, and code 14 must then have 11 % 12 + 1 = 12. From 12 the next number
    // is 12 % 12 + 1 = 1, which closes the wheel.
    EXPECT_EQ(number((code + 14) % 24), number(code) % 12 + 1) << code;
    if (code % 2 == 1) {
      EXPECT_EQ(number(code), number((code + 5) % 24)) << code;
    }
  }
  EXPECT_EQ(seen.size(), 24u);
}

TEST(KeyNames, OtherNotations) {
  const struct {
    int code;
    const char* sharps;
    const char* openKey;
  } cases[] = {{6, "C major", "1d"},   {1, "A minor", "1m"},  {2, "A♯ major", "11d"},
               {13, "D♯ minor", "7m"}, {20, "G major", "2d"}, {15, "E minor", "2m"}};
  for (const auto& c : cases) {
    EXPECT_EQ(cli::keyName(c.code, cli::KeyNotation::sharps), c.sharps) << c.code;
    EXPECT_EQ(cli::keyName(c.code, cli::KeyNotation::openkey), c.openKey) << c.code;
    EXPECT_EQ(cli::keyName(c.code, cli::KeyNotation::camelot), cli::camelotCode(c.code));
  }
  EXPECT_EQ(cli::parseKeyNotation("openkey"), cli::KeyNotation::openkey);
  // Notation names are matched by case, so a capital letter is enough to be refused.
  EXPECT_FALSE(cli::parseKeyNotation("Camelot"));
}
