/*
 * Checks the text of a progress line part way through and at the end, at widths down to 8 columns.
 */
#include <gtest/gtest.h>

#include "progress.h"

TEST(ProgressLine, FitsTheWidthAndCountsDoneAndFailed) {
  cli::Progress progress(10);  // not a terminal here: nothing is drawn
  for (int i = 0; i < 3; ++i) {
    // Only the second item (i == 1) is reported as failed. It still counts as done, hence "3/10
    // done, 1 failed".
    progress.finished(i == 1);
  }
  for (const std::size_t columns : {120U, 60U, 40U, 25U, 8U}) {
    const std::string line = progress.line(columns);
    EXPECT_LE(line.size(), columns) << line;
  }
  const std::string wide = progress.line(120);
  EXPECT_NE(wide.find("3/10 done, 1 failed, "), std::string::npos) << wide;
  EXPECT_NE(wide.find(" left"), std::string::npos) << wide;

  for (int i = 3; i < 10; ++i) {
    progress.finished(false);
  }
  const std::string full = progress.line(60);
  EXPECT_NE(full.find("10/10 done, 1 failed"), std::string::npos) << full;
  EXPECT_EQ(full.find('.'), std::string::npos) << full;  // the bar is full
  EXPECT_EQ(full.find("left"), std::string::npos) << full;
}
