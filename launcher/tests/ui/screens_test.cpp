// The boot, blank and error screens and their parts.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <memory>

#include "core/launcher_window.h"
#include "ui/screens/boot_screen.h"
#include "ui/screens/circular_progress_indicator.h"
#include "ui/screens/error_screen.h"
#include "ui/screens/screens.h"
#include "ui/screens/snack_bar.h"
#include "ui_test_registry.h"

namespace {

// Checks the launcher's screens as real, shown widgets: their texts, their geometry in pixels, and
// how they react to clicks, resizing and timers. The error screen tests get their widget from one
// helper that shows it at 480 by 320 and hands it over in a unique_ptr. That helper returns a
// value, so it warns when the window is not exposed and lets the test go on. Layout checks need a
// shown window, since geometry is settled by then. The window placement test is plain arithmetic
// on rectangles.
std::unique_ptr<ErrorScreen> shownErrorScreen(const QString& title, const QString& text) {
  auto screen = std::make_unique<ErrorScreen>(title, text);
  screen->resize(480, 320);
  screen->show();
  if (!QTest::qWaitForWindowExposed(screen.get())) {
    qWarning("error screen not exposed");
  }
  return screen;
}

}  // namespace

class ScreensTest : public QObject {
  Q_OBJECT
 private slots:
  void errorScreenShowsTitleAndText_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("starting") << "Error starting app"
                              << "Unable to get application cache directory";
    QTest::newRow("running, console log")
        << "Error running app"
        << "Traceback (most recent call last):\n  File \"main.py\"\nValueError: x\n";
    QTest::newRow("running, empty log") << "Error running app"
                                        << "";
  }
  void errorScreenShowsTitleAndText() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto screen = shownErrorScreen(title, text);
    QCOMPARE(screen->titleLabel()->text(), title);
    QCOMPARE(screen->textView()->toPlainText(), text);
    QCOMPARE(screen->copyButton()->text(), QStringLiteral("Copy"));
  }

  // A long console log opens at its end, where the traceback is, also when
  // the screen is laid out again after it was first shown.
  void errorScreenOpensAtTheEndOfALongLog() {
    QString log;
    for (int line = 0; line < 5000; ++line) {
      log += QStringLiteral("output line %1\n").arg(line);
    }
    // No line break follows, so this is the last block of the document and not the one before an
    // empty line.
    log += QStringLiteral("ValueError: the last line");
    auto screen = shownErrorScreen("Error running app", log);
    QScrollBar* scroll = screen->textView()->verticalScrollBar();
    // Without this check a text that fits the view would pass the next comparison as 0 == 0.
    QVERIFY(scroll->maximum() > 0);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    // Going from 480 by 320 to 640 by 200 shows fewer lines and so raises the scroll maximum. The
    // position must move along with it.
    screen->resize(640, 200);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    // Looks up the text 4 pixels inside the lower left corner of the viewport, so it tests what is
    // really visible there and not just the scroll bar's number.
    QVERIFY(screen->textView()
                ->cursorForPosition(QPoint(4, screen->textView()->viewport()->height() - 4))
                .block()
                .text()
                .startsWith(QStringLiteral("ValueError")));
  }

  void errorScreenLayout() {
    auto screen = shownErrorScreen("Error running app", "line one\nline two");
    const QRect title = screen->titleLabel()->geometry();
    const QRect copy = screen->copyButton()->geometry();
    const QRect text = screen->textView()->geometry();

    // Inset by 8 on every side; title leading, "Copy" trailing, text below.
    QCOMPARE(title.left(), ErrorScreen::kInset);
    // The title and the button may differ in height, so just the higher of the two has to touch
    // the inset.
    QCOMPARE(std::min(title.top(), copy.top()), ErrorScreen::kInset);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: at a width of 480
    // the button ends at 480 - 1 - 8 = 471.
    QCOMPARE(copy.right(), screen->width() - 1 - ErrorScreen::kInset);
    QVERIFY(title.right() < copy.left());
    QVERIFY(text.top() > std::max(title.bottom(), copy.bottom()));
    QCOMPARE(text.left(), ErrorScreen::kInset);
    QCOMPARE(text.right(), screen->width() - 1 - ErrorScreen::kInset);
    QCOMPARE(text.bottom(), screen->height() - 1 - ErrorScreen::kInset);

    QCOMPARE(screen->copyButton()->iconSize(), QSize(16, 16));
    QVERIFY(!screen->copyButton()->icon().isNull());
    QCOMPARE(screen->titleLabel()->font().pixelSize(), 16);
    QCOMPARE(screen->titleLabel()->font().weight(), QFont::Medium);
    QCOMPARE(screen->textView()->font().pixelSize(), 12);
  }

  void errorTextIsSelectableWithTheStandardMenu() {
    auto screen = shownErrorScreen("Error running app", "some log");
    QPlainTextEdit* view = screen->textView();
    QVERIFY(view->isReadOnly());
    QVERIFY(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(view->contextMenuPolicy(), Qt::DefaultContextMenu);
    // createStandardContextMenu() leaves the menu to its caller, so the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(view->createStandardContextMenu());
    QStringList actions;
    for (QAction* action : menu->actions()) {
      // Takes out the mnemonic mark and whatever follows the tab, where the shortcut stands:
      // "&Copy\tCtrl+C" becomes "Copy".
      actions << action->text().remove('&').section('\t', 0, 0);
    }
    QVERIFY2(actions.contains("Copy") && actions.contains("Select All"),
             qPrintable(actions.join(", ")));
  }

  void copyPutsTheTextOnTheClipboardAndShowsTheSnackBar_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("log") << "Traceback\n  boom\u2026 \u00e9";
    QTest::newRow("empty") << "";
  }
  void copyPutsTheTextOnTheClipboardAndShowsTheSnackBar() {
    QFETCH(QString, text);
    // Puts a known other text there first, so the empty row cannot pass on a clipboard that was
    // empty anyway.
    QApplication::clipboard()->setText("something else");
    auto screen = shownErrorScreen("Error running app", text);
    QVERIFY(!screen->snackBar()->isVisible());

    QTest::mouseClick(screen->copyButton(), Qt::LeftButton);

    QCOMPARE(QApplication::clipboard()->text(), text);
    QVERIFY(screen->snackBar()->isVisible());
    QCOMPARE(screen->snackBar()->text(), QStringLiteral("Copied to clipboard"));
    QCOMPARE(screen->snackBar()->duration().count(), 4000);
    // Of the 4000 ms, up to a second may be gone by now, which leaves room for a slow machine.
    QVERIFY(screen->snackBar()->remaining().count() > 3000);
    // It floats over the bottom of the screen.
    QVERIFY(screen->snackBar()->geometry().bottom() < screen->height());
    QVERIFY(screen->snackBar()->geometry().top() > screen->height() / 2);
  }

  void snackBarHidesAfterItsDuration() {
    // The host is declared before its child on purpose. The bar is destroyed first and leaves its
    // parent. In the other order the host would delete an object that lives on the stack.
    QWidget host;
    host.resize(300, 200);
    SnackBar bar(&host);
    host.show();
    bar.showMessage("Saved", std::chrono::milliseconds(30));
    QVERIFY(bar.isVisible());
    // The bar is due to hide after 30 ms, and the wait of up to 2000 ms only matters on a busy
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isVisible(), 2000);
    QCOMPARE(bar.remaining().count(), 0);
  }

  void bootScreenLayout() {
    BootScreen screen;
    screen.resize(400, 300);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const QRect indicator = screen.indicator()->geometry();
    const QRect message = screen.message()->geometry();

    QCOMPARE(indicator.size(), QSize(30, 30));
    QCOMPARE(screen.indicator()->strokeWidth(), 3);
    QVERIFY(!screen.indicator()->value());  // spinning
    // bottom() is the last pixel inside, so 1 more comes off. With an indicator from 100 to 129
    // and a message from 140, the gap is 140 - 129 - 1 = 10.
    QCOMPARE(message.top() - indicator.bottom() - 1, 10);
    QCOMPARE(screen.message()->text(),
             QString::fromUtf8("Preparing the app for its first launch\u2026"));
    QCOMPARE(screen.message()->font().pixelSize(), 12);
    // Centred both ways, within a pixel of rounding.
    QVERIFY(std::abs(indicator.center().x() - screen.width() / 2) <= 1);
    QVERIFY(std::abs(message.center().x() - screen.width() / 2) <= 1);
    // The indicator and the message are centred as one block, so the middle is taken from the top
    // of one to the bottom of the other.
    const int blockMiddle = (indicator.top() + message.bottom()) / 2;
    QVERIFY(std::abs(blockMiddle - screen.height() / 2) <= 1);
  }

  void shellHoldsOnePageInTheUsEnglishLocale() {
    // Made with new because the shell becomes its parent, and a parent widget deletes its
    // children.
    auto* page = new BlankScreen;
    AppShell shell(page);
    QCOMPARE(shell.page(), page);
    QCOMPARE(page->parentWidget(), &shell);
    QCOMPARE(shell.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(page->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(page->findChildren<QWidget*>().isEmpty());
  }

  // The first window fits the free screen area with room for its frame.
  void firstWindowFitsTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The expected sizes are four fifths of the area, at most 1280 by 800, and centred. Here 1280
    // gives 1024 and 773 gives 618, with (1280 - 1024) / 2 = 128 at the left. The spare height of
    // 155 puts the top at 27 + 78 = 105.
    QTest::newRow("1280x800 with a panel") << QRect(0, 27, 1280, 773) << QRect(128, 105, 1024, 618);
    QTest::newRow("large screen") << QRect(0, 0, 3840, 2160) << QRect(1280, 680, 1280, 800);
    // The area's own origin counts: 1920 + (1600 - 1280) / 2 = 2080.
    QTest::newRow("second monitor") << QRect(1920, 0, 1600, 1000) << QRect(2080, 100, 1280, 800);
    QTest::newRow("small screen") << QRect(0, 0, 800, 600) << QRect(80, 60, 640, 480);
  }
  void firstWindowFitsTheScreen() {
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(firstWindowGeometry(available), expected);
  }

  void determinateIndicatorClampsItsValue() {
    CircularProgressIndicator indicator;
    // A value above the range is cut to 1.0, while std::nullopt is no number at all and turns the
    // indicator back into a spinning one.
    indicator.setValue(1.5);
    QCOMPARE(*indicator.value(), 1.0);
    indicator.setValue(std::nullopt);
    QVERIFY(!indicator.value());
  }
};
UI_TEST_CLASS(ScreensTest);

#include "screens_test.moc"
