/*
 * Checks how launch values become Python source: arguments turn into a list literal, the log path
 * into the inside of a string literal, and both are filled into a script template. The expected
 * texts pin the escaping, since a bare quote or line break would end a literal early.
 */
#include <gtest/gtest.h>

#include "qt_printers.h"
#include "runner/bootstrap_script.h"

namespace {

struct ArgumentListCase {
  QStringList arguments;
  const char* text;
};

void PrintTo(const ArgumentListCase& c, std::ostream* os) { *os << c.text; }

class ArgumentListTest : public ::testing::TestWithParam<ArgumentListCase> {};

TEST_P(ArgumentListTest, BuildsPythonListText) {
  EXPECT_EQ(argumentListText(GetParam().arguments), QString::fromUtf8(GetParam().text));
}

// No arguments and one empty argument give the same list, so sys.argv has a first element either
// way. A backslash followed by a quote becomes four characters: the backslash is doubled, then the
// quote gets its own.
INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentListTest,
                         ::testing::Values(ArgumentListCase{{}, R"([""])"},
                                           ArgumentListCase{{"--debug"}, R"(["--debug"])"},
                                           ArgumentListCase{{""}, R"([""])"},
                                           ArgumentListCase{{"a", "b c"}, R"(["a","b c"])"},
                                           ArgumentListCase{{R"(C:\dir)"}, R"(["C:\\dir"])"},
                                           ArgumentListCase{{R"(say "hi")"}, R"(["say \"hi\""])"},
                                           ArgumentListCase{{R"(\")"}, R"(["\\\""])"}));

// The path goes in raw and is escaped while filling; the argument list is already Python text and
// goes in unchanged.
TEST(BootstrapScriptTest, FillsEveryPlaceholder) {
  const QString filled = fillBootstrapScript(
      R"(open("{outLogFilename}") {module_name} {argv} "{outLogFilename}" {module_name})",
      R"(C:\cache\console.log)", "main", R"(["--debug"])");
  EXPECT_EQ(filled,
            R"(open("C:\\cache\\console.log") main ["--debug"] "C:\\cache\\console.log" main)");
}

TEST(BootstrapScriptTest, ConsoleLogPathStaysOneLiteral) {
  EXPECT_EQ(consoleLogLiteral(R"(/home/a"b/c)"), R"(/home/a\"b/c)");
  EXPECT_EQ(consoleLogLiteral(QString::fromUtf8("/x\ny\r\t\x01\x7f\u0085")),
            R"(/x\x0ay\x0d\x09\x01\x7f\x85)");
  EXPECT_EQ(argumentListText({QString("a") + QChar(0) + "b\n"}), R"(["a\x00b\x0a"])");
}

// Inserted values must not be scanned again: replacing one placeholder after another would expand
// the {argv} inside the path.
TEST(BootstrapScriptTest, ValuesAreNeverTakenForPlaceholders) {
  const QString filled =
      fillBootstrapScript(R"(open("{outLogFilename}") {module_name} {argv})",
                          "/cache/{argv}/{module_name}/log", "main", R"(["{outLogFilename}"])");
  EXPECT_EQ(filled, R"(open("/cache/{argv}/{module_name}/log") main ["{outLogFilename}"])");
}

}  // namespace
