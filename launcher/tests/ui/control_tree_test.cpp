// Building a page's widgets from its control tree, updates by id, the user's
// events, and what happens to bad descriptions.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

#include "qt_printers.h"
#include "ui/client/control_tree.h"
#include "ui/client/kept_position.h"
#include "ui/client/text_block.h"
#include "ui/screens/circular_progress_indicator.h"
#include "wait_for.h"

namespace {

// Text that does not parse yields an empty object instead of an error, so a typo in a literal
// shows up as a control without a type.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// A built page with recordings of the tree's two signals. Members are destroyed in reverse order:
// the spies first, then the widgets, and the tree last, so it outlives both. The root has no
// parent widget and is owned here.
struct Built {
  std::unique_ptr<ControlTree> tree;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<QSignalSpy> events;
  std::unique_ptr<QSignalSpy> problems;

  // Null both for an unknown id and for a widget of another class, so a plain truth check on the
  // result tests the id and the type together.
  template <typename W>
  W* widget(const char* id) const {
    Control* control = tree->find(id);
    return control ? qobject_cast<W*>(control->widget()) : nullptr;
  }
  QStringList problemTexts() const {
    QStringList texts;
    for (const auto& args : *problems) {
      texts << args.at(0).toString();
    }
    return texts;
  }
};

// Builds a parentless page the way the tests need it. Without an assets folder an image in the
// page is reported as a problem.
Built build(const QJsonObject& page, std::optional<QString> assets = std::nullopt,
            QList<ControlFactory> factories = {}) {
  Built built;
  built.tree = std::make_unique<ControlTree>(std::move(assets), std::move(factories));
  // Both spies must be listening before build() runs, or the problems found while building would
  // go unrecorded.
  built.events = std::make_unique<QSignalSpy>(built.tree.get(), &ControlTree::userEvent);
  built.problems = std::make_unique<QSignalSpy>(built.tree.get(), &ControlTree::problem);
  built.root.reset(built.tree->build(page, nullptr));
  return built;
}

// The page most tests share. The image makes it report a problem when built without assets, the
// ring has no value on purpose, and the empty list is there to be filled by updates.
const char* kEveryControl =
    R"({"type":"column","id":"page","spacing":4,"children":[)"
    R"({"type":"text","id":"title","value":"To-do","size":20,"weight":"bold"},)"
    R"({"type":"row","id":"entry","children":[)"
    R"({"type":"textfield","id":"new","hint":"What needs doing?","expand":true},)"
    R"({"type":"button","id":"add","text":"Add"}]},)"
    R"({"type":"checkbox","id":"done","label":"Milk","value":true},)"
    R"({"type":"progress","id":"bar","value":0.25},)"
    R"({"type":"progress","id":"ring","ring":true},)"
    R"({"type":"image","id":"logo","src":"logo.png","width":8},)"
    R"({"type":"column","id":"list","scroll":true,"children":[]}]})";

TEST(ControlTreeTest, BuildsEveryControlType) {
  QTemporaryDir assets;
  // The file is 16 pixels wide and the page asks for 8, so the width checked below shows that the
  // picture was scaled and not just loaded.
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(assets.filePath("logo.png")));
  const Built page = build(json(kEveryControl), assets.path());
  EXPECT_TRUE(page.problems->isEmpty()) << page.problemTexts().join("; ").toStdString();

  EXPECT_EQ(page.root.get(), page.tree->find("page")->widget());
  EXPECT_EQ(page.widget<TextBlock>("title")->text(), QStringLiteral("To-do"));
  EXPECT_EQ(page.widget<TextBlock>("title")->font().pixelSize(), 20);
  EXPECT_EQ(page.widget<QLineEdit>("new")->placeholderText(), QStringLiteral("What needs doing?"));
  EXPECT_EQ(page.widget<QPushButton>("add")->text(), QStringLiteral("Add"));
  EXPECT_TRUE(page.widget<QCheckBox>("done")->isChecked());
  EXPECT_EQ(page.widget<QCheckBox>("done")->text(), QStringLiteral("Milk"));
  // The bar counts in thousandths, so 0.25 becomes 250. The ring was described without a value and
  // must report none, rather than zero progress.
  EXPECT_EQ(page.widget<QProgressBar>("bar")->value(), 250);
  EXPECT_FALSE(page.widget<CircularProgressIndicator>("ring")->value());
  EXPECT_EQ(page.widget<QLabel>("logo")->pixmap().width(), 8);
  EXPECT_TRUE(page.widget<QScrollArea>("list"));
  // Children sit in their container; the expanding field takes the row's slack.
  EXPECT_EQ(page.widget<QWidget>("add")->parentWidget(), page.widget<QWidget>("entry"));
  // Widths mean something only once the layout has run, which takes a size and a shown page.
  page.root->resize(400, 300);
  page.root->show();
  EXPECT_GT(page.widget<QLineEdit>("new")->width(), page.widget<QPushButton>("add")->width());
}

TEST(ControlTreeTest, UpdatesChangeControlsById) {
  const Built page = build(json(kEveryControl));
  // An update carries just the properties that change. A null value is not the same as a missing
  // one: it turns the bar from a quarter full to busy, which Qt shows when the maximum is 0.
  page.tree->update("title", json(R"({"value":"Shopping","strike":true,"color":"red"})"));
  page.tree->update("done", json(R"({"value":false,"label":"Bread"})"));
  page.tree->update("new", json(R"({"value":"typed","enabled":false})"));
  page.tree->update("bar", json(R"({"value":null})"));
  page.tree->update("add", json(R"({"visible":false})"));

  EXPECT_EQ(page.widget<TextBlock>("title")->text(), QStringLiteral("Shopping"));
  EXPECT_TRUE(page.widget<TextBlock>("title")->font().strikeOut());
  EXPECT_EQ(page.widget<TextBlock>("title")->textColor(), QColor(Qt::red));
  EXPECT_FALSE(page.widget<QCheckBox>("done")->isChecked());
  EXPECT_EQ(page.widget<QCheckBox>("done")->text(), QStringLiteral("Bread"));
  EXPECT_EQ(page.widget<QLineEdit>("new")->text(), QStringLiteral("typed"));
  EXPECT_FALSE(page.widget<QLineEdit>("new")->isEnabled());
  EXPECT_EQ(page.widget<QProgressBar>("bar")->maximum(), 0);  // busy
  EXPECT_TRUE(page.widget<QPushButton>("add")->isHidden());
  // Updates are applied, not echoed back as user events.
  EXPECT_EQ(page.events->count(), 0);
}

TEST(ControlTreeTest, ReplacingChildrenForgetsTheOldIds) {
  const Built page = build(json(kEveryControl));
  page.problems->clear();  // the image has no assets folder here
  page.tree->update("list", json(R"({"children":[{"type":"checkbox","id":"item-1","label":"a"},)"
                                 R"({"type":"checkbox","id":"item-2","label":"b"}]})"));
  EXPECT_TRUE(page.widget<QCheckBox>("item-2"));
  // "item-2" is used again while its old checkbox is being replaced. The old ids have to be
  // released before the new children are registered, or this would be reported as an id used
  // twice.
  page.tree->update("list",
                    json(R"({"children":[{"type":"checkbox","id":"item-2","label":"b again"}]})"));
  // Looking up a removed id must give null, not a pointer to the deleted control.
  EXPECT_FALSE(page.tree->find("item-1"));
  EXPECT_EQ(page.widget<QCheckBox>("item-2")->text(), QStringLiteral("b again"));
  EXPECT_TRUE(page.problems->isEmpty()) << page.problemTexts().join("; ").toStdString();
  // The page's other ids still answer.
  EXPECT_TRUE(page.widget<QPushButton>("add"));
}

TEST(ControlTreeTest, UserActionsBecomeEvents) {
  const Built page = build(json(kEveryControl));
  page.root->show();
  QTest::mouseClick(page.widget<QPushButton>("add"), Qt::LeftButton);
  QTest::keyClicks(page.widget<QLineEdit>("new"), "ab");
  QTest::keyClick(page.widget<QLineEdit>("new"), Qt::Key_Return);
  // The click lands near the left edge because a checkbox reacts only on its box and label. In a
  // wide page its centre may be empty space where a click does nothing.
  QCheckBox* box = page.widget<QCheckBox>("done");
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));

  QList<QStringList> seen;
  for (const auto& args : *page.events) {
    // The third argument is a JSON value of varying type; going through QVariant turns text and
    // booleans alike into strings that can be compared.
    seen << QStringList{args.at(0).toString(), args.at(1).toString(),
                        args.at(2).value<QJsonValue>().toVariant().toString()};
  }
  // Each keystroke sends the field's whole text, not the added letter, so "ab" gives two changes
  // before Return submits it. The checkbox started checked, so one click reports false.
  const QList<QStringList> expected{{"add", "click", ""},
                                    {"new", "change", "a"},
                                    {"new", "change", "ab"},
                                    {"new", "submit", "ab"},
                                    {"done", "change", "false"}};
  EXPECT_EQ(seen, expected);
}

// The program echoes the field upper-cased while the user types at its
// start: the cursor stays after what the user typed.
TEST(ControlTreeTest, RewritingAFieldKeepsTheCursor) {
  const Built page = build(json(R"({"type":"textfield","id":"f","value":"hello world"})"));
  page.root->show();
  auto* field = page.widget<QLineEdit>("f");
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Home);
  // The "x" typed at 0 puts the cursor at 1, and it must still be there after the echo for "y" to
  // land next to it. If the rewrite sent the cursor to the end, the result would be "XHELLO
  // WORLDY".
  for (const char* key : {"x", "y"}) {
    QTest::keyClicks(field, key);
    page.tree->update("f", QJsonObject{{"value", field->text().toUpper()}});
  }
  EXPECT_EQ(field->text(), QStringLiteral("XYHELLO WORLD"));
  EXPECT_EQ(field->cursorPosition(), 2);

  // A selection survives a rewrite that keeps it; an unrelated text moves
  // the cursor to the end.
  field->setSelection(2, 5);
  // Only the letter case differs, so both ends of the selection, 2 and 7, keep their places and
  // the selected "HELLO" becomes "hello".
  page.tree->update("f", json(R"({"value":"xyhello world"})"));
  EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
  page.tree->update("f", json(R"({"value":"something else"})"));
  // 14 is the length of "something else", the position after its last character.
  EXPECT_EQ(field->cursorPosition(), 14);
  EXPECT_FALSE(field->hasSelectedText());
}

// A cursor position in the text before, and where it belongs in the text after; -1 when the edit
// leaves no matching place.
struct KeptCase {
  const char* name;
  QString before;
  QString after;
  int position;
  int kept;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptPositionTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptPositionTest, FollowsTheEdit) {
  const KeptCase& c = GetParam();
  EXPECT_EQ(keptPosition(c.before, c.after, c.position), c.kept);
}

// Text after the cursor can anchor it as well as text before: in "hello" at 2, three characters
// follow, and in "oh hello" that is 8 - 3 = 5. A cursor at the end stays at the end, so "abc" at 3
// becomes 4 in "abcd". In "a-bcd-e" position 3 lies between the shared "a-" and "-e", inside what
// was replaced, so nothing anchors it.
INSTANTIATE_TEST_SUITE_P(
    Edits, KeptPositionTest,
    ::testing::Values(KeptCase{"SameText", "abc", "abc", 1, 1},
                      KeptCase{"UpperCased", "xhello", "XHELLO", 1, 1},
                      KeptCase{"TypedBeforeTheEcho", "xyhello", "XHELLO", 2, 1},
                      KeptCase{"InsertBeforeTheCursor", "hello", "oh hello", 2, 5},
                      KeptCase{"ChangeAfterTheCursor", "hello world", "hello there", 3, 3},
                      KeptCase{"CursorAtTheEnd", "abc", "abcd", 3, 4},
                      KeptCase{"InsideTheRewrittenPart", "a-bcd-e", "a-XYZW-e", 3, -1},
                      KeptCase{"Unrelated", "hello", "xyz", 0, -1},
                      KeptCase{"Cleared", "hello", "", 5, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Long unbroken text wraps anywhere instead of widening the page; without
// wrapping it is elided. A huge text is cut before it is laid out.
TEST(ControlTreeTest, LongTextNeverWidensThePage) {
  // 414 characters, 400 of them without a place to break between words.
  const QString path = QStringLiteral("/home/someone/") + QString(400, QLatin1Char('a'));
  QJsonObject row =
      json(R"({"type":"row","children":[{"type":"text","id":"path"},)"
           R"({"type":"text","id":"plain","wrap":false},{"type":"button","text":"OK"}]})");
  const Built page = build(row);
  page.tree->update("path", QJsonObject{{"value", path}});
  page.tree->update("plain", QJsonObject{{"value", path}});
  // The minimum size is what would force a window wider, so it has to stay small although both
  // texts are far longer than the limit checked here.
  EXPECT_LT(page.root->minimumSizeHint().width(), 300);
  page.root->resize(600, 400);
  page.root->show();
  auto* text = page.widget<TextBlock>("path");
  EXPECT_LT(text->width(), 600);
  // More than three lines of height show that the text really wrapped, and was not merely clipped
  // to the width.
  EXPECT_GT(text->heightForWidth(text->width()), 3 * text->fontMetrics().height());

  // About ten million characters. text() must still return all of them; only the shown part is
  // cut, which is why the selection below holds the limit plus one more character.
  page.tree->update("path", QJsonObject{{"value", QString(10 << 20, QLatin1Char('z'))}});
  EXPECT_EQ(text->text().size(), 10 << 20);
  text->selectAll();
  EXPECT_EQ(text->selectedText().size(), TextBlock::kMaxShownCharacters + 1);
  EXPECT_LT(page.root->minimumSizeHint().width(), 300);
  // Grabbing paints the page, so drawing the huge text is exercised as well as laying it out.
  EXPECT_FALSE(page.root->grab().isNull());
}

// Keys pressed in order from the start of the text, and what is selected after the last one.
struct SelectionCase {
  const char* name;
  QList<QKeyCombination> keys;
  QString selected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectableTextTest : public ::testing::TestWithParam<SelectionCase> {};

// Selectable text is reached with Tab and selected with Shift and the
// cursor keys, by character, word and line; plain cursor keys drop the
// selection.
TEST_P(SelectableTextTest, IsSelectedWithTheKeyboard) {
  const QString& selected = GetParam().selected;
  const Built page = build(
      json(R"({"type":"column","children":[{"type":"textfield","id":"before"},)"
           R"({"type":"text","id":"t","selectable":true,"value":"First line of text\nSecond"}]})"));
  page.root->resize(400, 200);
  page.root->show();
  // Focus can be given reliably only once the window is on screen, and the Tab below goes to
  // whichever widget has it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.root.get()));
  page.widget<QLineEdit>("before")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  auto* text = page.widget<TextBlock>("t");
  // Stops the test here, since the keys below are sent straight to the text and would hide that
  // Tab never reached it.
  ASSERT_EQ(QApplication::focusWidget(), text);
  for (const QKeyCombination key : GetParam().keys) {
    QTest::keyClick(text, key.key(), key.keyboardModifiers());
  }
  EXPECT_EQ(text->selectedText(), selected);
  QTest::keySequence(text, QKeySequence::Copy);
  // The clipboard is shared by the whole application and may still hold an earlier case's text, so
  // it is compared only when this case selected something to copy.
  if (!selected.isEmpty()) {
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
  }
}

constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kWord = Qt::ShiftModifier | Qt::ControlModifier;

// A word step ends at the start of the next word, so two of them take "First line " with its
// trailing space. Shift and Down from the first column take the whole first line including the
// break. Without Shift, Down only moves, so the last case selects from the start of "Second".
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectableTextTest,
    ::testing::Values(
        SelectionCase{"Characters", {kShift | Qt::Key_Right, kShift | Qt::Key_Right}, "Fi"},
        SelectionCase{"Words", {kWord | Qt::Key_Right, kWord | Qt::Key_Right}, "First line "},
        SelectionCase{"ToTheLinesEnd", {kShift | Qt::Key_End}, "First line of text"},
        SelectionCase{"ALineDown", {kShift | Qt::Key_Down}, "First line of text\n"},
        SelectionCase{
            "BackAgain", {kShift | Qt::Key_End, kShift | Qt::Key_Left}, "First line of tex"},
        SelectionCase{"MovedNotSelected", {kShift | Qt::Key_End, Qt::Key_Right}, ""},
        SelectionCase{"MovedThenSelected", {Qt::Key_Down, kShift | Qt::Key_End}, "Second"}),
    [](const auto& info) { return std::string(info.param.name); });

// Named colours are the palette's: they change with it, light or dark.
TEST(ControlTreeTest, NamedColoursFollowThePalette) {
  const Built page = build(json(R"({"type":"text","id":"t","value":"Saved","color":"error"})"));
  auto* text = page.widget<TextBlock>("t");
  // Only the window colour changes between the two readings, and the tree gets no update, so the
  // text has to work out "error" again from its new palette by itself.
  QPalette palette = text->palette();
  palette.setColor(QPalette::Window, Qt::white);
  text->setPalette(palette);
  const QColor onLight = text->textColor();
  palette.setColor(QPalette::Window, QColor(30, 30, 30));
  text->setPalette(palette);
  const QColor onDark = text->textColor();
  EXPECT_TRUE(onLight != onDark);
  EXPECT_LT(onLight.lightness(), onDark.lightness());  // readable on each background
  page.tree->update("t", json(R"({"color":"primary"})"));
  // "primary" is compared with the palette's highlight colour itself, not with a fixed value.
  EXPECT_EQ(text->textColor(), palette.color(QPalette::Highlight));
  page.tree->update("t", json(R"({"color":""})"));
  EXPECT_EQ(text->textColor(), palette.color(QPalette::WindowText));
}

// Numbers far outside a property's range are clamped, not converted
// with undefined results.
TEST(ControlTreeTest, HugeSizesAreClamped) {
  const Built page =
      build(json(R"({"type":"column","id":"c","spacing":1e12,"padding":-1e300,)"
                 R"("children":[{"type":"text","id":"t","value":"x","size":1e40}]})"));
  // The huge numbers stop at the ends of their ranges: spacing 1e12 at 1000, padding -1e300 at 0
  // and text size 1e40 at 200 pixels. Converting such a double straight to int is undefined in
  // C++.
  EXPECT_EQ(page.widget<QWidget>("c")->layout()->spacing(), 1000);
  EXPECT_EQ(page.widget<QWidget>("c")->layout()->contentsMargins().left(), 0);
  EXPECT_EQ(page.widget<TextBlock>("t")->font().pixelSize(), 200);
}

// A tiny picture asked for at a huge size stays within a bounded number
// of pixels; a FIFO among the assets is refused, not waited on.
TEST(ControlTreeTest, ImagesAreBoundedAndReadOnlyFromRegularFiles) {
  QTemporaryDir assets;
  QImage dot(2, 2, QImage::Format_RGB32);
  dot.fill(Qt::blue);
  ASSERT_TRUE(dot.save(assets.filePath("dot.png")));
  // Opening a FIFO for reading normally blocks until someone writes to it, so a loader that did
  // not check the file's type first would hang this test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(assets.filePath("pipe.png")).constData(), 0600), 0);
  const Built page = build(json(R"({"type":"row","children":[)"
                                R"({"type":"image","id":"big","src":"dot.png","width":1e9},)"
                                R"({"type":"image","id":"pipe","src":"pipe.png"}]})"),
                           assets.path());
  const QPixmap big = page.widget<QLabel>("big")->pixmap();
  EXPECT_FALSE(big.isNull());
  // At its full width of 1e9 the square picture would need 1e18 pixels; the limit is about 4.2
  // million. The product is computed in 64 bits so that it cannot overflow and pass by accident.
  EXPECT_LE(qint64(big.width()) * big.height(), 2048 * 2048);
  // The refused image keeps its label, just without a picture, so the rest of the page stands.
  EXPECT_TRUE(page.widget<QLabel>("pipe")->pixmap().isNull());
  EXPECT_TRUE(page.problemTexts().join("; ").contains("not a regular file"))
      << page.problemTexts().join("; ").toStdString();
}

TEST(ControlTreeTest, ControlsWithoutIdSendNothing) {
  const Built page = build(json(R"({"type":"button","text":"Anonymous"})"));
  page.root->show();
  // The page is a single control, so the root is the button itself. Without an id it cannot be
  // looked up through the tree.
  QTest::mouseClick(qobject_cast<QPushButton*>(page.root.get()), Qt::LeftButton);
  EXPECT_EQ(page.events->count(), 0);
}

// A faulty page as raw JSON, and a piece of the message it must cause. Matching a piece leaves the
// rest of the wording free to change.
struct BadDescription {
  const char* name;
  QByteArray page;
  QString problem;
};

void PrintTo(const BadDescription& c, std::ostream* os) { *os << c.name; }

class BadDescriptionTest : public ::testing::TestWithParam<BadDescription> {};

TEST_P(BadDescriptionTest, IsReportedAndReplaced) {
  const Built built = build(QJsonDocument::fromJson(GetParam().page).object());
  // A bad description must still give a widget to show, never null.
  EXPECT_TRUE(built.root);
  EXPECT_GE(built.problems->count(), 1) << "no problem reported";
  // The messages are joined because one page may report several problems, and the expected one can
  // be any of them.
  EXPECT_TRUE(built.problemTexts().join("; ").contains(GetParam().problem))
      << built.problemTexts().join("; ").toStdString();
}

// A control with an id is named in its message, as in The checkbox "c". The image case relies on
// build() passing no assets folder by default.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, BadDescriptionTest,
    ::testing::Values(
        BadDescription{"UnknownType", R"({"type":"column","children":[{"type":"knob"}]})",
                       "Unknown control type \"knob\""},
        BadDescription{"NoType", R"({"type":"column","children":[{"id":"x"}]})", "\"type\""},
        BadDescription{"ChildNotAnObject", R"({"type":"row","children":[3]})", "JSON object"},
        BadDescription{"ChildrenNotAList", R"({"type":"row","children":"abc"})", "\"children\""},
        BadDescription{"WrongValueType", R"({"type":"checkbox","id":"c","value":"yes"})",
                       "The checkbox \"c\" has a bad \"value\""},
        BadDescription{"BadColour", R"({"type":"text","color":"not-a-colour"})", "\"color\""},
        BadDescription{"BadAlign", R"({"type":"column","align":"diagonal"})", "\"align\""},
        BadDescription{
            "DuplicateId",
            R"({"type":"row","children":[{"type":"text","id":"a"},{"type":"text","id":"a"}]})",
            "used twice"},
        BadDescription{"ImageWithoutAssets", R"({"type":"image","src":"a.png"})",
                       "No assets folder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlTreeTest, UpdateOfAnUnknownIdIsReported) {
  const Built page = build(json(kEveryControl));
  // Building without assets has already reported the image, which would spoil the exact count of
  // one below.
  page.problems->clear();
  page.tree->update("nope", json(R"({"value":"x"})"));
  ASSERT_EQ(page.problems->count(), 1);
  EXPECT_TRUE(page.problemTexts().first().contains("\"nope\""));
}

TEST(ControlTreeTest, DeepNestingIsCut) {
  QJsonObject node{{"type", "text"}, {"value", "leaf"}};
  // Wraps the leaf from the inside out, ending ten columns past the limit. The tree must cut the
  // excess and still return a page.
  for (int i = 0; i < ControlTree::kMaxDepth + 10; ++i) {
    node = QJsonObject{{"type", "column"}, {"children", QJsonArray{node}}};
  }
  const Built page = build(node);
  EXPECT_TRUE(page.root);
  EXPECT_TRUE(page.problemTexts().join("; ").contains("nested more than"));
}

TEST(ControlTreeTest, ExtraFactoriesMakeTheirOwnTypes) {
  ControlFactory slider = [](const QString& type, const QJsonObject& props,
                             QWidget* parent) -> QWidget* {
    // A factory answers null for a type it does not make, which leaves the type to others.
    if (type != "knob") {
      return nullptr;
    }
    auto* widget = new QSlider(Qt::Horizontal, parent);
    widget->setValue(props.value("value").toInt());
    return widget;
  };
  // The first factory in the list is empty and must be skipped, not called, for the slider's to
  // get its turn.
  const Built page = build(json(R"({"type":"row","children":[{"type":"knob","id":"s","value":30,)"
                                R"("tooltip":"Volume"}]})"),
                           std::nullopt, {ControlFactory(), slider});
  EXPECT_TRUE(page.problems->isEmpty()) << page.problemTexts().join("; ").toStdString();
  EXPECT_EQ(page.widget<QSlider>("s")->value(), 30);
  // The factory sets only the value, so the tooltip, like the id, has to be applied by the tree
  // itself. Custom widgets get the common properties that way.
  EXPECT_EQ(page.widget<QSlider>("s")->toolTip(), QStringLiteral("Volume"));
}

}  // namespace
