// Building a page's widgets from its control tree, updates by id, the user's
// events, and what happens to bad descriptions.
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ui/circular_progress_indicator.h"
#include "ui/control_tree.h"
#include "ui_test_registry.h"

namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

struct Built {
  std::unique_ptr<ControlTree> tree;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<QSignalSpy> events;
  std::unique_ptr<QSignalSpy> problems;

  template <typename W>
  W* widget(const char* id) const {
    Control* control = tree->find(id);
    return control ? qobject_cast<W*>(control->widget()) : nullptr;
  }
  QStringList problemTexts() const {
    QStringList texts;
    for (const auto& args : *problems) texts << args.at(0).toString();
    return texts;
  }
};

Built build(const QJsonObject& page, std::optional<QString> assets = std::nullopt,
            QList<ControlFactory> factories = {}) {
  Built built;
  built.tree = std::make_unique<ControlTree>(std::move(assets), std::move(factories));
  built.events = std::make_unique<QSignalSpy>(built.tree.get(), &ControlTree::userEvent);
  built.problems = std::make_unique<QSignalSpy>(built.tree.get(), &ControlTree::problem);
  built.root.reset(built.tree->build(page, nullptr));
  return built;
}

const char* kEveryControl = R"({"type":"column","id":"page","spacing":4,"children":[)"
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
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(assets.filePath("logo.png")));
    const Built page = build(json(kEveryControl), assets.path());
    QVERIFY2(page.problems->isEmpty(), qPrintable(page.problemTexts().join("; ")));

    QCOMPARE(page.root.get(), page.tree->find("page")->widget());
    QCOMPARE(page.widget<QLabel>("title")->text(), QStringLiteral("To-do"));
    QCOMPARE(page.widget<QLabel>("title")->font().pixelSize(), 20);
    QCOMPARE(page.widget<QLabel>("title")->textFormat(), Qt::PlainText);
    QCOMPARE(page.widget<QLineEdit>("new")->placeholderText(), QStringLiteral("What needs doing?"));
    QCOMPARE(page.widget<QPushButton>("add")->text(), QStringLiteral("Add"));
    QVERIFY(page.widget<QCheckBox>("done")->isChecked());
    QCOMPARE(page.widget<QCheckBox>("done")->text(), QStringLiteral("Milk"));
    QCOMPARE(page.widget<QProgressBar>("bar")->value(), 250);
    QVERIFY(!page.widget<CircularProgressIndicator>("ring")->value());
    QCOMPARE(page.widget<QLabel>("logo")->pixmap().width(), 8);
    QVERIFY(page.widget<QScrollArea>("list"));
    // Children sit in their container; the expanding field takes the row's slack.
    QCOMPARE(page.widget<QWidget>("add")->parentWidget(), page.widget<QWidget>("entry"));
    page.root->resize(400, 300);
    page.root->show();
    QVERIFY(page.widget<QLineEdit>("new")->width() > page.widget<QPushButton>("add")->width());
  }

  void updatesChangeControlsById() {
    const Built page = build(json(kEveryControl));
    page.tree->update("title", json(R"({"value":"Shopping","strike":true,"color":"red"})"));
    page.tree->update("done", json(R"({"value":false,"label":"Bread"})"));
    page.tree->update("new", json(R"({"value":"typed","enabled":false})"));
    page.tree->update("bar", json(R"({"value":null})"));
    page.tree->update("add", json(R"({"visible":false})"));

    QCOMPARE(page.widget<QLabel>("title")->text(), QStringLiteral("Shopping"));
    QVERIFY(page.widget<QLabel>("title")->font().strikeOut());
    QCOMPARE(page.widget<QLabel>("title")->palette().color(QPalette::WindowText), QColor(Qt::red));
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
    page.tree->update("list", json(R"({"children":[{"type":"checkbox","id":"item-2","label":"b again"}]})"));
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
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));

    QList<QStringList> seen;
    for (const auto& args : *page.events)
      seen << QStringList{args.at(0).toString(), args.at(1).toString(),
                          args.at(2).value<QJsonValue>().toVariant().toString()};
    const QList<QStringList> expected{{"add", "click", ""},        {"new", "change", "a"},
                                      {"new", "change", "ab"},     {"new", "submit", "ab"},
                                      {"done", "change", "false"}};
    QCOMPARE(seen, expected);
  }

  void controlsWithoutIdSendNothing() {
    const Built page = build(json(R"({"type":"button","text":"Anonymous"})"));
    page.root->show();
    QTest::mouseClick(qobject_cast<QPushButton*>(page.root.get()), Qt::LeftButton);
    QCOMPARE(page.events->count(), 0);
  }

  void badDescriptionsAreReportedAndReplaced_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown type") << QByteArray(R"({"type":"column","children":[{"type":"slider"}]})")
                                  << "Unknown control type \"slider\"";
    QTest::newRow("no type") << QByteArray(R"({"type":"column","children":[{"id":"x"}]})") << "\"type\"";
    QTest::newRow("child not an object") << QByteArray(R"({"type":"row","children":[3]})") << "JSON object";
    QTest::newRow("children not a list") << QByteArray(R"({"type":"row","children":"abc"})") << "\"children\"";
    QTest::newRow("wrong value type") << QByteArray(R"({"type":"checkbox","id":"c","value":"yes"})")
                                      << "The checkbox \"c\" has a bad \"value\"";
    QTest::newRow("bad colour") << QByteArray(R"({"type":"text","color":"not-a-colour"})") << "\"color\"";
    QTest::newRow("bad align") << QByteArray(R"({"type":"column","align":"diagonal"})") << "\"align\"";
    QTest::newRow("duplicate id")
        << QByteArray(R"({"type":"row","children":[{"type":"text","id":"a"},{"type":"text","id":"a"}]})")
        << "used twice";
    QTest::newRow("image without assets") << QByteArray(R"({"type":"image","src":"a.png"})") << "No assets folder";
  }
  void badDescriptionsAreReportedAndReplaced() {
    QFETCH(QByteArray, page);
    QFETCH(QString, problem);
    const Built built = build(QJsonDocument::fromJson(page).object());
    QVERIFY(built.root);
    QVERIFY2(built.problems->count() >= 1, "no problem reported");
    QVERIFY2(built.problemTexts().join("; ").contains(problem), qPrintable(built.problemTexts().join("; ")));
  }

  void updateOfAnUnknownIdIsReported() {
    const Built page = build(json(kEveryControl));
    page.problems->clear();
    page.tree->update("nope", json(R"({"value":"x"})"));
    QCOMPARE(page.problems->count(), 1);
    QVERIFY(page.problemTexts().first().contains("\"nope\""));
  }

  void deepNestingIsCut() {
    QJsonObject node{{"type", "text"}, {"value", "leaf"}};
    for (int i = 0; i < ControlTree::kMaxDepth + 10; ++i)
      node = QJsonObject{{"type", "column"}, {"children", QJsonArray{node}}};
    const Built page = build(node);
    QVERIFY(page.root);
    QVERIFY(page.problemTexts().join("; ").contains("nested more than"));
  }

  void extraFactoriesMakeTheirOwnTypes() {
    ControlFactory slider = [](const QString& type, const QJsonObject& props, QWidget* parent) -> QWidget* {
      if (type != "slider") return nullptr;
      auto* widget = new QSlider(Qt::Horizontal, parent);
      widget->setValue(props.value("value").toInt());
      return widget;
    };
    const Built page = build(json(R"({"type":"row","children":[{"type":"slider","id":"s","value":30,)"
    R"("tooltip":"Volume"}]})"),
                             std::nullopt, {ControlFactory(), slider});
    QVERIFY2(page.problems->isEmpty(), qPrintable(page.problemTexts().join("; ")));
    QCOMPARE(page.widget<QSlider>("s")->value(), 30);
    QCOMPARE(page.widget<QSlider>("s")->toolTip(), QStringLiteral("Volume"));
  }
};
UI_TEST_CLASS(ControlTreeTest);

#include "control_tree_test.moc"
