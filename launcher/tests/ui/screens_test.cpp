// The boot, blank and error screens and their parts.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <memory>

#include "core/launcher_window.h"
#include "qt_printers.h"
#include "ui/screens/boot_screen.h"
#include "ui/screens/circular_progress_indicator.h"
#include "ui/screens/error_screen.h"
#include "ui/screens/screens.h"
#include "ui/screens/snack_bar.h"
#include "wait_for.h"

namespace {

// The caller owns the screen. Waiting for exposure makes sure that it is laid out before geometry
// or visibility is read. The check is EXPECT because ASSERT returns without a value and cannot be
// used in a function that returns one.
std::unique_ptr<ErrorScreen> shownErrorScreen(const QString& title, const QString& text) {
  auto screen = std::make_unique<ErrorScreen>(title, text);
  screen->resize(480, 320);
  screen->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get())) << "error screen not exposed";
  return screen;
}

// The title and text go into the constructor and are expected back unchanged from the widgets.
struct ErrorTextCase {
  const char* name;
  QString title;
  QString text;
};

void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.name; }

class ErrorScreenTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorScreenTextTest, ShowsTitleAndText) {
  auto screen = shownErrorScreen(GetParam().title, GetParam().text);
  EXPECT_EQ(screen->titleLabel()->text(), GetParam().title);
  EXPECT_EQ(screen->textView()->toPlainText(), GetParam().text);
  EXPECT_EQ(screen->copyButton()->text(), QStringLiteral("Copy"));
}

// The empty log checks that a screen without text still has its title and its copy button.
INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorScreenTextTest,
    ::testing::Values(
        ErrorTextCase{"Starting", "Error starting app",
                      "Unable to get application cache directory"},
        ErrorTextCase{"RunningConsoleLog", "Error running app",
                      "Traceback (most recent call last):\n  File \"main.py\"\nValueError: x\n"},
        ErrorTextCase{"RunningEmptyLog", "Error running app", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A long console log opens at its end, where the traceback is, also when
// the screen is laid out again after it was first shown.
TEST(ErrorScreenTest, OpensAtTheEndOfALongLog) {
  QString log;
  for (int line = 0; line < 5000; ++line) {
    log += QStringLiteral("output line %1\n").arg(line);
  }
  // Added without a line break, so this is the last block of the document. A trailing break would
  // add an empty block after it, and the check at the bottom of the view would find that instead.
  log += QStringLiteral("ValueError: the last line");
  auto screen = shownErrorScreen("Error running app", log);
  QScrollBar* scroll = screen->textView()->verticalScrollBar();
  // Without a scroll range, value and maximum would both be 0 and the comparisons below would pass
  // without proving anything.
  ASSERT_GT(scroll->maximum(), 0);
  EXPECT_EVENTUALLY_EQ(scroll->value(), scroll->maximum());
  // A lower window shows fewer lines, which raises the scroll maximum; a view that merely kept its
  // old value would no longer be at the end.
  screen->resize(640, 200);
  EXPECT_EVENTUALLY_EQ(scroll->value(), scroll->maximum());
  // Scroll values alone do not prove what is visible, so this takes the text block 4 pixels above
  // the viewport's bottom edge and compares its start.
  EXPECT_TRUE(screen->textView()
                  ->cursorForPosition(QPoint(4, screen->textView()->viewport()->height() - 4))
                  .block()
                  .text()
                  .startsWith(QStringLiteral("ValueError")));
}

TEST(ErrorScreenTest, Layout) {
  auto screen = shownErrorScreen("Error running app", "line one\nline two");
  const QRect title = screen->titleLabel()->geometry();
  const QRect copy = screen->copyButton()->geometry();
  const QRect text = screen->textView()->geometry();

  // Inset by 8 on every side; title leading, "Copy" trailing, text below.
  EXPECT_EQ(title.left(), ErrorScreen::kInset);
  // The title and the button may differ in height, so only the higher of the two top edges has to
  // touch the inset; likewise, the text must start below the lower of their bottom edges.
  EXPECT_EQ(std::min(title.top(), copy.top()), ErrorScreen::kInset);
  // QRect's right() and bottom() are the last pixel inside, one less than left plus width or top
  // plus height. With a width of 480 and an inset of 8, the button must end at 480 - 1 - 8 = 471.
  EXPECT_EQ(copy.right(), screen->width() - 1 - ErrorScreen::kInset);
  EXPECT_LT(title.right(), copy.left());
  EXPECT_GT(text.top(), std::max(title.bottom(), copy.bottom()));
  EXPECT_EQ(text.left(), ErrorScreen::kInset);
  EXPECT_EQ(text.right(), screen->width() - 1 - ErrorScreen::kInset);
  EXPECT_EQ(text.bottom(), screen->height() - 1 - ErrorScreen::kInset);

  EXPECT_EQ(screen->copyButton()->iconSize(), QSize(16, 16));
  EXPECT_FALSE(screen->copyButton()->icon().isNull());
  EXPECT_EQ(screen->titleLabel()->font().pixelSize(), 16);
  EXPECT_EQ(screen->titleLabel()->font().weight(), QFont::Medium);
  EXPECT_EQ(screen->textView()->font().pixelSize(), 12);
}

TEST(ErrorScreenTest, TextIsSelectableWithTheStandardMenu) {
  auto screen = shownErrorScreen("Error running app", "some log");
  QPlainTextEdit* view = screen->textView();
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(view->contextMenuPolicy(), Qt::DefaultContextMenu);
  // createStandardContextMenu() hands the menu over to the caller, so the unique_ptr deletes it.
  std::unique_ptr<QMenu> menu(view->createStandardContextMenu());
  QStringList actions;
  for (QAction* action : menu->actions()) {
    // Removes the mnemonic mark and the shortcut after the tab, so an entry such as
    // "&Copy\tCtrl+C" is compared as "Copy".
    actions << action->text().remove('&').section('\t', 0, 0);
  }
  EXPECT_TRUE(actions.contains("Copy") && actions.contains("Select All"))
      << actions.join(", ").toStdString();
}

struct CopyCase {
  const char* name;
  QString text;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class ErrorScreenCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ErrorScreenCopyTest, PutsTheTextOnTheClipboardAndShowsTheSnackBar) {
  const QString& text = GetParam().text;
  // Another text is put there first, so a click that copies nothing fails, also in the case where
  // the expected text is empty.
  QApplication::clipboard()->setText("something else");
  auto screen = shownErrorScreen("Error running app", text);
  EXPECT_FALSE(screen->snackBar()->isVisible());

  QTest::mouseClick(screen->copyButton(), Qt::LeftButton);

  EXPECT_EQ(QApplication::clipboard()->text(), text);
  // Checked right after the click with no wait in between, so the click handler itself must show
  // the bar.
  EXPECT_TRUE(screen->snackBar()->isVisible());
  EXPECT_EQ(screen->snackBar()->text(), QStringLiteral("Copied to clipboard"));
  // It floats over the bottom of the screen.
  EXPECT_LT(screen->snackBar()->geometry().bottom(), screen->height());
  // With the 320 pixel height from shownErrorScreen, the bar must start below 160, in the lower
  // half.
  EXPECT_GT(screen->snackBar()->geometry().top(), screen->height() / 2);
}

// The log has a line break and characters outside ASCII, to show that the clipboard text survives
// both.
INSTANTIATE_TEST_SUITE_P(Texts, ErrorScreenCopyTest,
                         ::testing::Values(CopyCase{"Log", "Traceback\n  boom\u2026 \u00e9"},
                                           CopyCase{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The notice that the text was copied stays about four seconds (a coarse
// timer may end up to 5 % early), then hides.
TEST(ErrorScreenTest, CopiedNoticeStaysFourSeconds) {
  auto screen = shownErrorScreen("Error running app", "log");
  QElapsedTimer shown;
  // Started before the click, so the measured time is never shorter than the time the bar was
  // visible.
  shown.start();
  QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
  ASSERT_TRUE(screen->snackBar()->isVisible());
  // The 8000 ms are only the limit for giving up. The lower bound below is 4000 ms less 5 %, that
  // is 3800 ms.
  ASSERT_TRUE(runEventsUntil([&] { return !screen->snackBar()->isVisible(); }, 8000));
  EXPECT_GE(shown.elapsed(), 3800);
}

TEST(ScreensTest, SnackBarHidesAfterItsDuration) {
  QWidget host;
  host.resize(300, 200);
  SnackBar bar(&host);
  // A child widget counts as visible only while its parent is shown, so the host must be shown
  // before isVisible() means anything.
  host.show();
  bar.showMessage("Saved", std::chrono::milliseconds(30));
  EXPECT_TRUE(bar.isVisible());
  EXPECT_TRUE(runEventsUntil([&] { return !bar.isVisible(); }, 2000));
}

TEST(ScreensTest, BootScreenLayout) {
  BootScreen screen;
  screen.resize(400, 300);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  const QRect indicator = screen.indicator()->geometry();
  const QRect message = screen.message()->geometry();

  EXPECT_EQ(indicator.size(), QSize(30, 30));
  EXPECT_FALSE(screen.indicator()->value());  // spinning
  // bottom() is the last pixel inside, hence the extra 1: an indicator from 100 to 129 and a
  // message starting at 140 leave 140 - 129 - 1 = 10 pixels between them.
  EXPECT_EQ(message.top() - indicator.bottom() - 1, 10);
  EXPECT_EQ(screen.message()->text(),
            QString::fromUtf8("Preparing the app for its first launch\u2026"));
  EXPECT_EQ(screen.message()->font().pixelSize(), 12);
  // Centred both ways, within a pixel of rounding.
  EXPECT_LE(std::abs(indicator.center().x() - screen.width() / 2), 1);
  EXPECT_LE(std::abs(message.center().x() - screen.width() / 2), 1);
  // Vertically, the indicator and the message are centred together as one block, so the middle is
  // taken from the top of the first to the bottom of the second.
  const int blockMiddle = (indicator.top() + message.bottom()) / 2;
  EXPECT_LE(std::abs(blockMiddle - screen.height() / 2), 1);
}

// The boot screen's ring is drawn 3 pixels wide: measured across its left
// edge, once the ring is made whole.
TEST(ScreensTest, BootScreenRingIsThreePixelsWide) {
  BootScreen screen;
  // A full value closes the ring, so its left edge is certain to cross the middle row that is
  // measured.
  screen.indicator()->setValue(1.0);
  const QImage ring = screen.indicator()->grab().toImage();
  const QColor ink = screen.indicator()->palette().color(QPalette::Highlight);
  int inked = 0;
  // Only the left half of the row is walked; the whole row would cross the ring twice and count
  // both edges.
  for (int x = 0; x < ring.width() / 2; ++x) {
    const QColor pixel = ring.pixelColor(x, ring.height() / 2);
    // The summed channel differences let slightly blended edge pixels count as ink. An ink of (0,
    // 100, 200) against a pixel of (30, 120, 220) gives 30 + 20 + 20 = 70, below 96, so it counts.
    const int distance = std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                         std::abs(pixel.blue() - ink.blue());
    inked += distance < 96 ? 1 : 0;
  }
  EXPECT_EQ(inked, 3);
}

TEST(ScreensTest, ShellHoldsOnePageInTheUsEnglishLocale) {
  // Allocated with new because the shell becomes its parent and deletes it; a page on the stack
  // would be destroyed twice or in the wrong order.
  auto* page = new BlankScreen;
  AppShell shell(page);
  EXPECT_EQ(shell.page(), page);
  EXPECT_EQ(page->parentWidget(), &shell);
  EXPECT_EQ(shell.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
  // The page sets no locale of its own here and is expected to take on the shell's.
  EXPECT_EQ(page->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
}

TEST(ScreensTest, DeterminateIndicatorClampsItsValue) {
  CircularProgressIndicator indicator;
  indicator.setValue(1.5);
  // Asserted first because the next line dereferences the optional. A value of 1.5 must come back
  // as 1.0, and std::nullopt must turn the indicator back to spinning.
  ASSERT_TRUE(indicator.value());
  EXPECT_EQ(*indicator.value(), 1.0);
  indicator.setValue(std::nullopt);
  EXPECT_FALSE(indicator.value());
}

// Both rectangles are in desktop coordinates, so an available area that does not start at 0, 0
// must shift the expected window too.
struct GeometryCase {
  const char* name;
  QRect available;
  QRect expected;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class FirstWindowTest : public ::testing::TestWithParam<GeometryCase> {};

// The first window fits the free screen area with room for its frame.
TEST_P(FirstWindowTest, FitsTheScreen) {
  EXPECT_EQ(firstWindowGeometry(GetParam().available), GetParam().expected);
}

// The expected sizes are four fifths of the area, at most 1280 by 800, and centred. For 800 by 600
// that is 640 by 480 at (80, 60). For 3840 by 2160 the cap applies, with the left edge at (3840 -
// 1280) / 2 = 1280. The second monitor adds its own offset: 1920 + 160 = 2080.
INSTANTIATE_TEST_SUITE_P(
    Screens, FirstWindowTest,
    ::testing::Values(
        GeometryCase{"PanelOn1280x800", QRect(0, 27, 1280, 773), QRect(128, 105, 1024, 618)},
        GeometryCase{"LargeScreen", QRect(0, 0, 3840, 2160), QRect(1280, 680, 1280, 800)},
        GeometryCase{"SecondMonitor", QRect(1920, 0, 1600, 1000), QRect(2080, 100, 1280, 800)},
        GeometryCase{"SmallScreen", QRect(0, 0, 800, 600), QRect(80, 60, 640, 480)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
