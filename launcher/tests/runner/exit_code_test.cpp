/*
 * Checks how received exit code text is read as a number, with text that is not a whole number
 * counting as 0.
 */
#include <gtest/gtest.h>

#include "qt_printers.h"
#include "runner/exit_code.h"

namespace {

struct ExitCodeCase {
  const char* text;
  qint64 code;
};

void PrintTo(const ExitCodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ExitCodeTest : public ::testing::TestWithParam<ExitCodeCase> {};

TEST_P(ExitCodeTest, ReadsTheReceivedText) {
  EXPECT_EQ(parseExitCode(QString::fromUtf8(GetParam().text)), GetParam().code);
}

// Decimal and 0x forms may carry one sign and surrounding whitespace, so "-0x10" gives -16. The
// value is not cut to a byte here: "300" stays 300. Twenty nines exceed qint64 and give 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExitCodeTest,
    ::testing::Values(ExitCodeCase{"0", 0}, ExitCodeCase{"3", 3}, ExitCodeCase{"100", 100},
                      ExitCodeCase{"300", 300}, ExitCodeCase{" 7\n", 7}, ExitCodeCase{"\t+12 ", 12},
                      ExitCodeCase{"-1", -1}, ExitCodeCase{"0x10", 16}, ExitCodeCase{"-0x10", -16},
                      ExitCodeCase{"0xfF", 255}, ExitCodeCase{"", 0}, ExitCodeCase{"   ", 0},
                      ExitCodeCase{"stop", 0}, ExitCodeCase{"None", 0}, ExitCodeCase{"3.5", 0},
                      ExitCodeCase{"1 2", 0}, ExitCodeCase{"0x", 0}, ExitCodeCase{"x10", 0},
                      ExitCodeCase{"+-1", 0}, ExitCodeCase{"99999999999999999999", 0}));

}  // namespace
