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

#include <memory>

#include <sys/stat.h>

#include "ui/client/control_tree.h"
#include "ui/client/kept_position.h"
#include "ui/client/text_block.h"
#include "ui/screens/circular_progress_indicator.h"
#include "ui_test_registry.h"

namespace {

// Malformed text yields an empty object rather than an error, so a typo in a test's JSON shows up
// as a missing control or a reported problem.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// A built page with everything needed to inspect it. Members are destroyed in reverse order: the
// spies go first, then the widgets, and the tree last, so the tree outlives the widgets it can
// still find by id.
struct Built {
  std::unique_ptr<ControlTree> tree;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<QSignalSpy> events;
  std::unique_ptr<QSignalSpy> problems;

  // Gives null both for an unknown id and for a control whose widget is of another class, so a
  // plain check of the result also checks the widget's type.
  template <typename W>
  W* widget(const char* id) const {
    Control* control = tree->find(id);
    return control ? qobject_cast<W*>(control->widget()) : nullptr;
  }
  QStringList problemTexts() const {
    QStringList texts;
    // Each recorded emission is a list of the signal's arguments; the problem's text is the first.
    for (const auto& args : *problems) {
      texts << args.at(0).toString();
    }
    return texts;
  }
};

Built build(const QJsonObject& page, std::optional<QString> assets = std::nullopt,
            QList<ControlFactory> factories = {}) {
  Built built;
  built.tree = std::make_unique<ControlTree>(std::move(assets), std::move(factories));
  // Both spies are attached before build() runs, because problems in a description are reported
  // while the widgets are being made and would otherwise be missed.
  built.events = std::make_unique<QSignalSpy>(built.tree.get(), &ControlTree::userEvent);
  built.problems = std::make_unique<QSignalSpy>(built.tree.get(), &ControlTree::problem);
  // Built without a parent widget, the page has no Qt owner, so the unique_ptr takes it over.
  built.root.reset(built.tree->build(page, nullptr));
  return built;
}

// One page with the control types under test, shared by several tests. The image needs an assets
// folder: a test that builds the page without one gets a problem reported for "logo" and has to
// clear it before counting problems of its own.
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

}  // namespace

class ControlTreeTest : public QObject {
  Q_OBJECT
 private slots:
  void buildsEveryControlType() {
    QTemporaryDir assets;
    // The file is 16 pixels wide and the page asks for 8, so the width checked below shows that
    // the picture was scaled and not just loaded.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(assets.filePath("logo.png")));
    const Built page = build(json(kEveryControl), assets.path());
    QVERIFY2(page.problems->isEmpty(), qPrintable(page.problemTexts().join("; ")));

    QCOMPARE(page.root.get(), page.tree->find("page")->widget());
    QCOMPARE(page.widget<TextBlock>("title")->text(), QStringLiteral("To-do"));
    QCOMPARE(page.widget<TextBlock>("title")->font().pixelSize(), 20);
    QCOMPARE(page.widget<QLineEdit>("new")->placeholderText(), QStringLiteral("What needs doing?"));
    QCOMPARE(page.widget<QPushButton>("add")->text(), QStringLiteral("Add"));
    QVERIFY(page.widget<QCheckBox>("done")->isChecked());
    QCOMPARE(page.widget<QCheckBox>("done")->text(), QStringLiteral("Milk"));
    // The fraction is shown in thousandths: 0.25 becomes 250.
    QCOMPARE(page.widget<QProgressBar>("bar")->value(), 250);
    // The ring is described without a value, so it has none to report, unlike the bar above.
    QVERIFY(!page.widget<CircularProgressIndicator>("ring")->value());
    QCOMPARE(page.widget<QLabel>("logo")->pixmap().width(), 8);
    QVERIFY(page.widget<QScrollArea>("list"));
    // Children sit in their container; the expanding field takes the row's slack.
    QCOMPARE(page.widget<QWidget>("add")->parentWidget(), page.widget<QWidget>("entry"));
    // Widths mean something only after the layout has run, so the page gets a size and is shown
    // before the two are compared.
    page.root->resize(400, 300);
    page.root->show();
    QVERIFY(page.widget<QLineEdit>("new")->width() > page.widget<QPushButton>("add")->width());
  }

  void updatesChangeControlsById() {
    const Built page = build(json(kEveryControl));
    page.tree->update("title", json(R"({"value":"Shopping","strike":true,"color":"red"})"));
    page.tree->update("done", json(R"({"value":false,"label":"Bread"})"));
    page.tree->update("new", json(R"({"value":"typed","enabled":false})"));
    // A null value takes the fraction away. The bar then has the range 0 to 0, which Qt draws as a
    // busy indicator.
    page.tree->update("bar", json(R"({"value":null})"));
    page.tree->update("add", json(R"({"visible":false})"));

    QCOMPARE(page.widget<TextBlock>("title")->text(), QStringLiteral("Shopping"));
    QVERIFY(page.widget<TextBlock>("title")->font().strikeOut());
    QCOMPARE(page.widget<TextBlock>("title")->textColor(), QColor(Qt::red));
    QVERIFY(!page.widget<QCheckBox>("done")->isChecked());
    QCOMPARE(page.widget<QCheckBox>("done")->text(), QStringLiteral("Bread"));
    QCOMPARE(page.widget<QLineEdit>("new")->text(), QStringLiteral("typed"));
    QVERIFY(!page.widget<QLineEdit>("new")->isEnabled());
    QCOMPARE(page.widget<QProgressBar>("bar")->maximum(), 0);  // busy
    QVERIFY(page.widget<QPushButton>("add")->isHidden());
    // Updates are applied, not echoed back as user events.
    QCOMPARE(page.events->count(), 0);
  }

  void replacingChildrenForgetsTheOldIds() {
    const Built page = build(json(kEveryControl));
    page.problems->clear();  // the image has no assets folder here
    page.tree->update("list", json(R"({"children":[{"type":"checkbox","id":"item-1","label":"a"},)"
                                   R"({"type":"checkbox","id":"item-2","label":"b"}]})"));
    QVERIFY(page.widget<QCheckBox>("item-2"));
    // "item-2" is used again on purpose. If the ids of the replaced children were still registered
    // when the new ones are built, this update would report a duplicate id, and the check for
    // problems below would fail.
    page.tree->update(
        "list", json(R"({"children":[{"type":"checkbox","id":"item-2","label":"b again"}]})"));
    QVERIFY(!page.tree->find("item-1"));
    QCOMPARE(page.widget<QCheckBox>("item-2")->text(), QStringLiteral("b again"));
    QVERIFY2(page.problems->isEmpty(), qPrintable(page.problemTexts().join("; ")));
    // The page's other ids still answer.
    QVERIFY(page.widget<QPushButton>("add"));
  }

  void userActionsBecomeEvents() {
    const Built page = build(json(kEveryControl));
    page.root->show();
    QTest::mouseClick(page.widget<QPushButton>("add"), Qt::LeftButton);
    QTest::keyClicks(page.widget<QLineEdit>("new"), "ab");
    QTest::keyClick(page.widget<QLineEdit>("new"), Qt::Key_Return);
    QCheckBox* box = page.widget<QCheckBox>("done");
    // A checkbox reacts to clicks on its indicator and label, not on the empty space a wide layout
    // gives it. The click therefore goes near the left edge instead of the default centre.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));

    // The events are flattened to id, name and value as text, so that one comparison covers their
    // content, number and order. A click carries no value and gives an empty string; the checkbox
    // starts checked, so its click reports "false".
    QList<QStringList> seen;
    for (const auto& args : *page.events) {
      seen << QStringList{args.at(0).toString(), args.at(1).toString(),
                          args.at(2).value<QJsonValue>().toVariant().toString()};
    }
    const QList<QStringList> expected{{"add", "click", ""},
                                      {"new", "change", "a"},
                                      {"new", "change", "ab"},
                                      {"new", "submit", "ab"},
                                      {"done", "change", "false"}};
    QCOMPARE(seen, expected);
  }

  // The program echoes the field upper-cased while the user types at its
  // start: the cursor stays after what the user typed.
  void rewritingAFieldKeepsTheCursor() {
    const Built page = build(json(R"({"type":"textfield","id":"f","value":"hello world"})"));
    page.root->show();
    auto* field = page.widget<QLineEdit>("f");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Home);
    // After "x" the field holds "xhello world" and is rewritten to "XHELLO WORLD" with the cursor
    // at 1. The "y" then gives "XyHELLO WORLD", rewritten with the cursor at 2. Had the first
    // rewrite moved the cursor to the end, the "y" would have landed there.
    for (const char* key : {"x", "y"}) {
      QTest::keyClicks(field, key);
      page.tree->update("f", QJsonObject{{"value", field->text().toUpper()}});
    }
    QCOMPARE(field->text(), QStringLiteral("XYHELLO WORLD"));
    QCOMPARE(field->cursorPosition(), 2);

    // A selection survives a rewrite that keeps it; an unrelated text moves
    // the cursor to the end.
    field->setSelection(2, 5);
    page.tree->update("f", json(R"({"value":"xyhello world"})"));
    QCOMPARE(field->selectedText(), QStringLiteral("hello"));
    page.tree->update("f", json(R"({"value":"something else"})"));
    QCOMPARE(field->cursorPosition(), 14);
    QVERIFY(!field->hasSelectedText());
  }

  // Each row gives the text before and after a rewrite, the cursor in the old text and the cursor
  // expected in the new one; -1 says that no place corresponds to the old one.
  void keptPositionFollowsTheEdit_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("kept");
    QTest::newRow("same text") << "abc"
                               << "abc" << 1 << 1;
    QTest::newRow("upper-cased") << "xhello"
                                 << "XHELLO" << 1 << 1;
    // The echo answers an earlier state, without the "y". The five characters after the cursor
    // still end the new text, apart from case, so the cursor belongs at 6 - 5 = 1.
    QTest::newRow("typed before the echo") << "xyhello"
                                           << "XHELLO" << 2 << 1;
    // The three characters "llo" follow the cursor in both texts, so it moves from 2 to 8 - 3 = 5.
    QTest::newRow("insert before the cursor") << "hello"
                                              << "oh hello" << 2 << 5;
    // Here the text after the cursor differs, but the three characters before it are unchanged, so
    // the position counted from the start holds.
    QTest::newRow("change after the cursor") << "hello world"
                                             << "hello there" << 3 << 3;
    // Both 3 and 4 could be argued for; a cursor at the end is expected to stay at the end.
    QTest::newRow("cursor at the end") << "abc"
                                       << "abcd" << 3 << 4;
    // Neither "a-b" before the cursor nor "cd-e" after it is found again in the new text.
    QTest::newRow("inside the rewritten part") << "a-bcd-e"
                                               << "a-XYZW-e" << 3 << -1;
    // At position 0 there is no text before the cursor that could differ, yet texts with nothing
    // in common must still give -1.
    QTest::newRow("unrelated") << "hello"
                               << "xyz" << 0 << -1;
    QTest::newRow("cleared") << "hello"
                             << "" << 5 << -1;
  }
  void keptPositionFollowsTheEdit() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, position);
    QFETCH(int, kept);
    QCOMPARE(keptPosition(before, after, position), kept);
  }

  // Long unbroken text wraps anywhere instead of widening the page; without
  // wrapping it is elided. A huge text is cut before it is laid out.
  void longTextNeverWidensThePage() {
    // The run of 400 equal letters offers no word boundary to wrap at; a label that breaks only
    // between words would demand its full width.
    const QString path = QStringLiteral("/home/someone/") + QString(400, QLatin1Char('a'));
    QJsonObject row =
        json(R"({"type":"row","children":[{"type":"text","id":"path"},)"
             R"({"type":"text","id":"plain","wrap":false},{"type":"button","text":"OK"}]})");
    const Built page = build(row);
    page.tree->update("path", QJsonObject{{"value", path}});
    page.tree->update("plain", QJsonObject{{"value", path}});
    // The minimum size hint is what a layout passes up to the window, so a small one here means
    // the text cannot force the page wider.
    QVERIFY2(page.root->minimumSizeHint().width() < 300,
             qPrintable(QString::number(page.root->minimumSizeHint().width())));
    page.root->resize(600, 400);
    page.root->show();
    auto* text = page.widget<TextBlock>("path");
    QVERIFY(text->width() < 600);
    // More than three lines' height shows that the path really wrapped and was not cut to a single
    // line.
    QVERIFY(text->heightForWidth(text->width()) > 3 * text->fontMetrics().height());

    // 10 << 20 is 10,485,760 characters. text() keeps the full value, while selecting everything
    // reaches only the part that is laid out: the limit and one character more.
    page.tree->update("path", QJsonObject{{"value", QString(10 << 20, QLatin1Char('z'))}});
    QCOMPARE(text->text().size(), 10 << 20);
    text->selectAll();
    QCOMPARE(text->selectedText().size(), TextBlock::kMaxShownCharacters + 1);
    QVERIFY(page.root->minimumSizeHint().width() < 300);
    QVERIFY(!page.root->grab().isNull());
  }

  // Selectable text is reached with Tab and selected with Shift and the
  // cursor keys, by character, word and line; plain cursor keys drop the
  // selection.
  void selectableTextIsSelectedWithTheKeyboard_data() {
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("selected");
    const auto shift = Qt::ShiftModifier;
    const auto word = Qt::ShiftModifier | Qt::ControlModifier;
    QTest::newRow("characters") << QList<QKeyCombination>{shift | Qt::Key_Right,
                                                          shift | Qt::Key_Right}
                                << "Fi";
    // A word step takes the space after the word along, so two steps end behind "line ".
    QTest::newRow("words") << QList<QKeyCombination>{word | Qt::Key_Right, word | Qt::Key_Right}
                           << "First line ";
    QTest::newRow("to the line's end")
        << QList<QKeyCombination>{shift | Qt::Key_End} << "First line of text";
    // Moving down from the start of the first line reaches the start of the second, so the line
    // break between them is part of the selection.
    QTest::newRow("a line down") << QList<QKeyCombination>{shift | Qt::Key_Down}
                                 << "First line of text\n";
    QTest::newRow("back again") << QList<QKeyCombination>{shift | Qt::Key_End, shift | Qt::Key_Left}
                                << "First line of tex";
    QTest::newRow("moved, not selected")
        << QList<QKeyCombination>{shift | Qt::Key_End, Qt::Key_Right} << "";
    // The plain Down moves the start of the later selection to the second line, so nothing of the
    // first line is included.
    QTest::newRow("moved, then selected")
        << QList<QKeyCombination>{Qt::Key_Down, shift | Qt::Key_End} << "Second";
  }
  void selectableTextIsSelectedWithTheKeyboard() {
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, selected);
    const Built page = build(json(
        R"({"type":"column","children":[{"type":"textfield","id":"before"},)"
        R"({"type":"text","id":"t","selectable":true,"value":"First line of text\nSecond"}]})"));
    // The expected results need "First line of text" to fit on one line; if it wrapped, End and
    // Down would stop at the wrapped part.
    page.root->resize(400, 200);
    page.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.root.get()));
    page.widget<QLineEdit>("before")->setFocus();
    // Starting in the field before it, one Tab has to land on the text. This proves that
    // selectable text takes part in the tab order, which setting the focus on it directly would
    // not.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* text = page.widget<TextBlock>("t");
    QCOMPARE(QApplication::focusWidget(), text);
    for (const QKeyCombination key : keys) {
      QTest::keyClick(text, key.key(), key.keyboardModifiers());
    }
    QCOMPARE(text->selectedText(), selected);
    QTest::keySequence(text, QKeySequence::Copy);
    // With nothing selected the clipboard is left unchecked, as it may still hold the text of an
    // earlier row.
    if (!selected.isEmpty()) {
      QCOMPARE(QGuiApplication::clipboard()->text(), selected);
    }
  }

  // Named colours are the palette's: they change with it, light or dark.
  void namedColoursFollowThePalette() {
    const Built page = build(json(R"({"type":"text","id":"t","value":"Saved","color":"error"})"));
    auto* text = page.widget<TextBlock>("t");
    QPalette palette = text->palette();
    // Only the widget's palette changes between the two readings, with no update through the tree.
    // A colour resolved once at build time would stay the same and fail the comparison.
    palette.setColor(QPalette::Window, Qt::white);
    text->setPalette(palette);
    const QColor onLight = text->textColor();
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    text->setPalette(palette);
    const QColor onDark = text->textColor();
    QVERIFY(onLight != onDark);
    QVERIFY(onLight.lightness() < onDark.lightness());  // readable on each background
    page.tree->update("t", json(R"({"color":"primary"})"));
    QCOMPARE(text->textColor(), palette.color(QPalette::Highlight));
    // An empty colour takes the earlier one back, and the text returns to the palette's ordinary
    // text colour.
    page.tree->update("t", json(R"({"color":""})"));
    QCOMPARE(text->textColor(), palette.color(QPalette::WindowText));
  }

  // Numbers far outside a property's range are clamped, not converted
  // with undefined results.
  void hugeSizesAreClamped() {
    // 1e12 and 1e40 do not fit an int, and converting such a double is undefined in C++, so the
    // limit has to be applied before the conversion. The spacing ends at 1000, the negative
    // padding at 0 and the font size at 200.
    const Built page =
        build(json(R"({"type":"column","id":"c","spacing":1e12,"padding":-1e300,)"
                   R"("children":[{"type":"text","id":"t","value":"x","size":1e40}]})"));
    QCOMPARE(page.widget<QWidget>("c")->layout()->spacing(), 1000);
    QCOMPARE(page.widget<QWidget>("c")->layout()->contentsMargins().left(), 0);
    QCOMPARE(page.widget<TextBlock>("t")->font().pixelSize(), 200);
  }

  // A tiny picture asked for at a huge size stays within a bounded number
  // of pixels; a FIFO among the assets is refused, not waited on.
  void imagesAreBoundedAndReadOnlyFromRegularFiles() {
    QTemporaryDir assets;
    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(Qt::blue);
    QVERIFY(dot.save(assets.filePath("dot.png")));
    // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
    // does here, so a loader that simply opened the file would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(assets.filePath("pipe.png")).constData(), 0600) == 0);
    const Built page = build(json(R"({"type":"row","children":[)"
                                  R"({"type":"image","id":"big","src":"dot.png","width":1e9},)"
                                  R"({"type":"image","id":"pipe","src":"pipe.png"}]})"),
                             assets.path());
    const QPixmap big = page.widget<QLabel>("big")->pixmap();
    QVERIFY(!big.isNull());
    // The product is computed in 64 bits so that an oversized picture could not overflow int and
    // slip under the limit of 4,194,304 pixels.
    QVERIFY2(qint64(big.width()) * big.height() <= 2048 * 2048,
             qPrintable(QString::number(big.width())));
    QVERIFY(page.widget<QLabel>("pipe")->pixmap().isNull());
    QVERIFY2(page.problemTexts().join("; ").contains("not a regular file"),
             qPrintable(page.problemTexts().join("; ")));
  }

  void controlsWithoutIdSendNothing() {
    const Built page = build(json(R"({"type":"button","text":"Anonymous"})"));
    page.root->show();
    // Without an id the tree cannot find the button, but as the page's outermost control it is the
    // root widget itself.
    QTest::mouseClick(qobject_cast<QPushButton*>(page.root.get()), Qt::LeftButton);
    QCOMPARE(page.events->count(), 0);
  }

  // The second column is a fragment of the expected message, looked for anywhere in the reported
  // problems, so the rest of the wording can change freely.
  void badDescriptionsAreReportedAndReplaced_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown type") << QByteArray(R"({"type":"column","children":[{"type":"knob"}]})")
                                  << "Unknown control type \"knob\"";
    QTest::newRow("no type") << QByteArray(R"({"type":"column","children":[{"id":"x"}]})")
                             << "\"type\"";
    QTest::newRow("child not an object")
        << QByteArray(R"({"type":"row","children":[3]})") << "JSON object";
    QTest::newRow("children not a list")
        << QByteArray(R"({"type":"row","children":"abc"})") << "\"children\"";
    QTest::newRow("wrong value type") << QByteArray(R"({"type":"checkbox","id":"c","value":"yes"})")
                                      << "The checkbox \"c\" has a bad \"value\"";
    QTest::newRow("bad colour") << QByteArray(R"({"type":"text","color":"not-a-colour"})")
                                << "\"color\"";
    QTest::newRow("bad align") << QByteArray(R"({"type":"column","align":"diagonal"})")
                               << "\"align\"";
    QTest::newRow("duplicate id")
        << QByteArray(
               R"({"type":"row","children":[{"type":"text","id":"a"},{"type":"text","id":"a"}]})")
        << "used twice";
    QTest::newRow("image without assets")
        << QByteArray(R"({"type":"image","src":"a.png"})") << "No assets folder";
  }
  void badDescriptionsAreReportedAndReplaced() {
    QFETCH(QByteArray, page);
    QFETCH(QString, problem);
    const Built built = build(QJsonDocument::fromJson(page).object());
    // Even a page whose description is bad must yield a widget, so that there is something to
    // show.
    QVERIFY(built.root);
    QVERIFY2(built.problems->count() >= 1, "no problem reported");
    QVERIFY2(built.problemTexts().join("; ").contains(problem),
             qPrintable(built.problemTexts().join("; ")));
  }

  void updateOfAnUnknownIdIsReported() {
    const Built page = build(json(kEveryControl));
    // The image has already reported its missing assets folder; cleared, the count below covers
    // the update alone.
    page.problems->clear();
    page.tree->update("nope", json(R"({"value":"x"})"));
    QCOMPARE(page.problems->count(), 1);
    QVERIFY(page.problemTexts().first().contains("\"nope\""));
  }

  void deepNestingIsCut() {
    QJsonObject node{{"type", "text"}, {"value", "leaf"}};
    // The page is built from the inside out: each round wraps the previous node in a column, which
    // leaves the text under kMaxDepth + 10 columns, well past the limit.
    for (int i = 0; i < ControlTree::kMaxDepth + 10; ++i) {
      node = QJsonObject{{"type", "column"}, {"children", QJsonArray{node}}};
    }
    const Built page = build(node);
    QVERIFY(page.root);
    QVERIFY(page.problemTexts().join("; ").contains("nested more than"));
  }

  void extraFactoriesMakeTheirOwnTypes() {
    ControlFactory slider = [](const QString& type, const QJsonObject& props,
                               QWidget* parent) -> QWidget* {
      // A factory answers null for a type it does not make, which leaves that type to others.
      if (type != "knob") {
        return nullptr;
      }
      auto* widget = new QSlider(Qt::Horizontal, parent);
      widget->setValue(props.value("value").toInt());
      return widget;
    };
    // The list begins with an empty factory, which the tree has to pass over to reach the one that
    // knows "knob".
    const Built page = build(json(R"({"type":"row","children":[{"type":"knob","id":"s","value":30,)"
                                  R"("tooltip":"Volume"}]})"),
                             std::nullopt, {ControlFactory(), slider});
    QVERIFY2(page.problems->isEmpty(), qPrintable(page.problemTexts().join("; ")));
    QCOMPARE(page.widget<QSlider>("s")->value(), 30);
    // The factory ignores "tooltip", so finding it set shows that the tree applies the common
    // properties to widgets made by extra factories too.
    QCOMPARE(page.widget<QSlider>("s")->toolTip(), QStringLiteral("Volume"));
  }
};
UI_TEST_CLASS(ControlTreeTest);

#include "control_tree_test.moc"
