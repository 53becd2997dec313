// The input controls, layouts and the table against their widgets: what
// the program sets, what the user does and the events that go back.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

#include "qt_printers.h"
#include "ui/client/control_tree.h"
#include "wait_for.h"

namespace {

// Tests build a page from JSON and play both sides of it: tree->update() stands for the program,
// key presses and direct widget calls for the user. The spies in Page collect what the tree emits,
// and takeEvents() empties the event spy, so each comparison covers just the events since the
// previous call. Controls are looked up by the id in the JSON. Text that does not parse becomes an
// empty object without a report, so a typo in a literal only shows in later checks.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Members are destroyed in reverse order of declaration: the widget goes first, then the spies,
// and the tree they listen to last. Keep that order when adding a member.
struct Page {
  explicit Page(const QJsonObject& root) {
    tree = std::make_unique<ControlTree>(std::nullopt, QList<ControlFactory>{});
    // The spies are connected before build(), so a problem found while the page is being built is
    // recorded too.
    events = std::make_unique<QSignalSpy>(tree.get(), &ControlTree::userEvent);
    problems = std::make_unique<QSignalSpy>(tree.get(), &ControlTree::problem);
    widget.reset(tree->build(root, nullptr));
    // The fixed size gives the layout tests known room to share out. Without show() the layouts
    // would not be applied and no control could take the focus.
    widget->resize(600, 400);
    widget->show();
  }
  // Gives null for an unknown id and also for a widget of another class than W. A radio group is
  // therefore fetched as a plain QWidget and its buttons are searched below it.
  template <typename W>
  W* find(const char* id) const {
    Control* control = tree->find(id);
    return control ? qobject_cast<W*>(control->widget()) : nullptr;
  }
  // The events so far as "id event value" texts, then forgets them.
  QStringList takeEvents() {
    QStringList seen;
    for (const auto& args : *events) {
      const QJsonValue value = args.at(2).value<QJsonValue>();
      // QJsonDocument holds only arrays and objects, so a bare value is wrapped in an array and
      // the brackets are cut off again: 3 becomes [3] and then 3. Strings go in without quotes,
      // and an undefined value leaves the third part empty.
      const QString text =
          value.isUndefined() ? QString()
          : value.isString()
              ? value.toString()
              : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                    .mid(1)
                    .chopped(1);
      // The three-argument arg() fills all places in one pass, so a percent sign in a value is not
      // taken for another place. trimmed() removes the space left behind when there is no value.
      seen << QStringLiteral("%1 %2 %3")
                  .arg(args.at(0).toString(), args.at(1).toString(), text)
                  .trimmed();
    }
    events->clear();
    return seen;
  }
  // Unlike takeEvents() this leaves the spy as it is, so problems add up over the whole test.
  QString problemTexts() const {
    QStringList texts;
    for (const auto& args : *problems) {
      texts << args.at(0).toString();
    }
    return texts.join(QStringLiteral("; "));
  }

  std::unique_ptr<ControlTree> tree;
  std::unique_ptr<QSignalSpy> events;
  std::unique_ptr<QSignalSpy> problems;
  std::unique_ptr<QWidget> widget;
};

// The pieces join into one JSON text. The dropdown mixes both forms of option: "a" has a label of
// its own, while "b" serves as value and label alike.
const char* kInputs =
    R"({"type":"column","children":[)"
    R"({"type":"dropdown","id":"fruit","options":[{"value":"a","label":"Apple"},"b"],"value":"b"},)"
    R"({"type":"radio","id":"size","options":["S","M","L"],"value":"M"},)"
    R"({"type":"slider","id":"gain","min":0,"max":10,"step":0.5,"value":2.5},)"
    R"({"type":"textarea","id":"notes","value":"one"},)"
    R"({"type":"number","id":"count","min":0,"max":50,"value":3},)"
    R"({"type":"textfield","id":"name","keys":["Escape","Ctrl+Return"]}]})";

TEST(InputControlsTest, InputsShowWhatTheProgramSets) {
  Page page(json(kInputs));
  EXPECT_TRUE(page.problems->isEmpty()) << page.problemTexts().toStdString();
  EXPECT_EQ(page.find<QComboBox>("fruit")->currentText(), QStringLiteral("b"));
  EXPECT_EQ(page.find<QComboBox>("fruit")->itemText(0), QStringLiteral("Apple"));
  const auto radios = page.find<QWidget>("size")->findChildren<QRadioButton*>();
  // Fatal on a mismatch, because the lines below index into the list.
  ASSERT_EQ(radios.size(), 3);
  EXPECT_TRUE(radios[1]->isChecked());
  EXPECT_EQ(page.find<QSlider>("gain")->value(), 5);  // the fifth half step
  EXPECT_EQ(page.find<QPlainTextEdit>("notes")->toPlainText(), QStringLiteral("one"));
  EXPECT_EQ(page.find<QDoubleSpinBox>("count")->value(), 3.0);

  // Updates are applied without echoing events back.
  page.tree->update("fruit", json(R"({"value":"a"})"));
  page.tree->update("size", json(R"({"value":"L"})"));
  page.tree->update("gain", json(R"({"value":10})"));
  page.tree->update("notes", json(R"({"value":"two"})"));
  page.tree->update("count", json(R"({"value":7})"));
  EXPECT_EQ(page.find<QComboBox>("fruit")->currentText(), QStringLiteral("Apple"));
  EXPECT_TRUE(radios[2]->isChecked());
  // The slider counts whole steps from its minimum: 10 at a step of 0.5 is position 20, as 2.5 was
  // position 5.
  EXPECT_EQ(page.find<QSlider>("gain")->value(), 20);
  EXPECT_EQ(page.find<QDoubleSpinBox>("count")->value(), 7.0);
  // Nothing was taken before this, so the empty list also shows that building the page with its
  // first values sent no events.
  EXPECT_EQ(page.takeEvents(), QStringList());
}

// A program that clears a choice with null (None in Python) must see the
// view clear it too, as it does for "".
TEST(InputControlsTest, NullOrEmptyValueClearsAChoice) {
  for (const char* cleared : {R"({"value":null})", R"({"value":""})"}) {
    // A new page for each form, so that both start from a made choice and the second cannot pass
    // on what the first cleared.
    Page page(json(kInputs));
    page.tree->update("fruit", json(cleared));
    page.tree->update("size", json(cleared));
    // An index of -1 is how QComboBox says that nothing is chosen.
    EXPECT_EQ(page.find<QComboBox>("fruit")->currentIndex(), -1);
    for (QRadioButton* radio : page.find<QWidget>("size")->findChildren<QRadioButton*>()) {
      // Qt does not let a user uncheck the chosen button of an exclusive group, so this state can
      // only come from the program's update.
      EXPECT_FALSE(radio->isChecked()) << cleared;
    }
    EXPECT_TRUE(page.problems->isEmpty()) << page.problemTexts().toStdString();
    EXPECT_EQ(page.takeEvents(), QStringList());
  }
}

// A field marked wrong shows the message in place of its tooltip until
// the mark is cleared; "focus" moves the keyboard focus to a control.
TEST(InputControlsTest, FieldErrorsAndFocus) {
  Page page(json(kInputs));
  page.widget->activateWindow();
  // A widget has the keyboard focus only while its window is active, so the focus checks below
  // depend on this wait.
  EXPECT_TRUE(QTest::qWaitForWindowActive(page.widget.get()));
  QLineEdit* name = page.find<QLineEdit>("name");
  // The tooltip is set before the error so that clearing the error has an earlier text to bring
  // back.
  page.tree->update("name", json(R"({"tooltip":"Your name"})"));
  page.tree->update("name", json(R"({"error":"A name is needed"})"));
  EXPECT_EQ(name->toolTip(), QStringLiteral("A name is needed"));
  EXPECT_TRUE(name->styleSheet().contains("border"));
  page.tree->update("name", json(R"({"error":null})"));
  EXPECT_EQ(name->toolTip(), QStringLiteral("Your name"));
  EXPECT_TRUE(name->styleSheet().isEmpty());

  page.tree->update("name", json(R"({"focus":true})"));
  ASSERT_TRUE(runEventsUntil([&] { return name->hasFocus(); }));
  page.tree->update("size", json(R"({"focus":true})"));  // a group: its first button
  ASSERT_TRUE(runEventsUntil(
      [&] { return page.find<QWidget>("size")->isAncestorOf(QApplication::focusWidget()); }));
  // A value of the wrong type is reported as a problem that names the property in quotes.
  page.tree->update("name", json(R"({"error":5})"));
  EXPECT_TRUE(page.problemTexts().contains("\"error\""));
}

TEST(InputControlsTest, UserActionsOnInputsBecomeEvents) {
  Page page(json(kInputs));
  page.widget->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(page.widget.get()));  // for the key combinations
  QComboBox* fruit = page.find<QComboBox>("fruit");
  // Emitting the signal does not itself move the current index, so the "a" in the expected event
  // belongs to the index passed here, 0.
  fruit->activated(0);  // what choosing from the open list emits
  const auto radios = page.find<QWidget>("size")->findChildren<QRadioButton*>();
  // A radio button reacts only on its indicator and label, so the click goes near the left edge;
  // the middle of a widely stretched button could miss both.
  QTest::mouseClick(radios[0], Qt::LeftButton, {}, QPoint(6, radios[0]->height() / 2));
  QSlider* gain = page.find<QSlider>("gain");
  gain->setFocus();
  // One key press is one step of 0.5, from 2.5 to 3.
  QTest::keyClick(gain, Qt::Key_Right);
  // The expected "one!" also means that the cursor stood behind the text the program had set.
  QTest::keyClicks(page.find<QPlainTextEdit>("notes"), "!");
  QDoubleSpinBox* count = page.find<QDoubleSpinBox>("count");
  QTest::keyClick(count, Qt::Key_Up);
  QLineEdit* name = page.find<QLineEdit>("name");
  name->setFocus();
  // Escape and Ctrl+Return are the two entries in the field's "keys" list, and the event carries
  // each name as written there.
  QTest::keyClick(name, Qt::Key_Escape);
  QTest::keyClick(name, Qt::Key_Return, Qt::ControlModifier);

  // filter() keeps what matches, so the negative lookahead is what drops the focus events. They
  // come along with the clicks and setFocus() calls and are tested on their own below.
  const QStringList events = page.takeEvents().filter(QRegularExpression("^(?!.* focus )"));
  const QStringList expected{"fruit change a",      "size change S",  "gain change 3",
                             "notes change one!",   "count change 4", "name key Escape",
                             "name key Ctrl+Return"};
  EXPECT_EQ(events.join(" | "), expected.join(" | "));
}

TEST(InputControlsTest, FocusIsReported) {
  Page page(json(kInputs));
  page.widget->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(page.widget.get()));
  page.find<QLineEdit>("name")->setFocus();
  page.find<QPlainTextEdit>("notes")->setFocus();
  // Only the two fields are compared, since another control may gain the focus when the window
  // becomes active. The loss is expected before the next gain.
  EXPECT_EQ(page.takeEvents().filter(QRegularExpression("^(name|notes) ")).join(" | "),
            QStringLiteral("name focus true | name focus false | notes focus true"));
}

// A row gives spare room to children that expand, and to nobody else:
// buttons keep their natural width. Sizes and per-child places hold.
TEST(InputControlsTest, LayoutDefaultsAndSizes) {
  Page page(
      json(R"({"type":"column","children":[)"
           R"({"type":"row","id":"buttons","children":[{"type":"button","id":"ok","text":"OK"}]},)"
           R"({"type":"row","children":[)"
           R"({"type":"textfield","id":"f","expand":true,"max_width":150}]},)"
           R"({"type":"button","id":"end","text":"End","align_self":"end"},)"
           R"({"type":"text","id":"t","value":"x","min_width":300,"min_height":40}]})"));
  EXPECT_TRUE(page.problems->isEmpty()) << page.problemTexts().toStdString();
  QPushButton* ok = page.find<QPushButton>("ok");
  // The button is alone in a row far wider than itself, so a layout that handed out the spare room
  // would stretch it past its size hint.
  EXPECT_EQ(ok->width(), ok->sizeHint().width());
  // The field expands in a row wider than 150, so the limit has to win over "expand".
  EXPECT_LE(page.find<QLineEdit>("f")->width(), 150);
  QPushButton* end = page.find<QPushButton>("end");
  // right() is the last pixel inside the button, so in a page 600 wide it is 599. This holds only
  // while the page has no margin on that side.
  EXPECT_EQ(end->geometry().right(), page.widget->width() - 1);
  EXPECT_EQ(end->width(), end->sizeHint().width());
  EXPECT_GE(page.find<QWidget>("t")->width(), 300);
  EXPECT_GE(page.find<QWidget>("t")->height(), 40);
}

TEST(InputControlsTest, GridTabsAndSplitter) {
  Page page(json(R"({"type":"column","children":[)"
                 R"({"type":"grid","id":"form","columns":2,"stretch":[0,1],"children":[)"
                 R"({"type":"text","value":"Name"},{"type":"textfield","id":"name"},)"
                 R"({"type":"text","value":"Notes"},{"type":"textarea","id":"notes"}]},)"
                 R"({"type":"tabs","id":"tabs","labels":["One","Two"],"children":[)"
                 R"({"type":"text","value":"first"},{"type":"text","id":"second","value":"2"}]},)"
                 R"({"type":"splitter","id":"split","sizes":[100,300],"children":[)"
                 R"({"type":"text","value":"left"},{"type":"text","value":"right"}]}]})"));
  EXPECT_TRUE(page.problems->isEmpty()) << page.problemTexts().toStdString();
  auto* grid = qobject_cast<QGridLayout*>(page.find<QWidget>("form")->layout());
  int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
  grid->getItemPosition(grid->indexOf(page.find<QWidget>("notes")), &row, &column, &rowSpan,
                        &columnSpan);
  // Children fill the grid row by row: the notes are the fourth child, index 3, and with two
  // columns that is row 3 / 2 = 1, column 3 % 2 = 1. Comparing points makes a failure print both
  // numbers.
  EXPECT_EQ(QPoint(column, row), QPoint(1, 1));
  // The stretch [0,1] gives the spare width to the second column, which leaves the labels' column
  // narrow.
  EXPECT_GT(page.find<QWidget>("name")->width(), page.widget->width() / 2);

  auto* tabs = page.find<QTabWidget>("tabs");
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Two"));
  tabs->tabBar()->setCurrentIndex(1);  // as a click on the tab does
  EXPECT_EQ(page.takeEvents(), QStringList{"tabs change 1"});
  page.tree->update("tabs", json(R"({"value":0})"));
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(page.takeEvents(), QStringList());
  // The first tab is in front again here, so the control is found although its tab is hidden.
  EXPECT_TRUE(page.tree->find("second"));

  auto* split = page.find<QSplitter>("split");
  EXPECT_EQ(split->count(), 2);
  // Only the order is compared, because a splitter scales the wanted 100 and 300 to the width it
  // really has.
  EXPECT_GT(split->sizes().at(1), split->sizes().at(0));
}

}  // namespace
