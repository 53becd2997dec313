// The table's columns as the user arranges them: the program's layout by
// key, the header's menu to hide and show columns, moving one, the layout
// event back; where a column cuts long text, and the tooltip a cell brings
// of its own.
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

#include "qt_printers.h"
#include "ui/client/control_tree.h"

namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

constexpr char kTable[] = R"({"type":"table","id":"t","user_columns":true,
  "columns":[{"key":"title","title":"Title","stretch":true,"hideable":false},
             {"key":"artist","title":"Artist","width":100},
             {"key":"bpm","title":"BPM","width":60}],
  "layout":{"order":["bpm","title"],"hidden":["artist"]},
  "rows":[["/m/a.mp3",{"text":"Alpha","tooltip":"/m/a.mp3"},"Ana",120],
          ["/m/b.mp3","Beta","Bo",{"text":"96","value":96}]]})";

struct Event {
  QString name;
  QJsonValue value;
};

class TableLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { build(json(kTable)); }

  void build(const QJsonObject& description) {
    tree_ = std::make_unique<ControlTree>(std::nullopt, QList<ControlFactory>{});
    QObject::connect(tree_.get(), &ControlTree::userEvent,
                     [this](const QString&, const QString& name, const QJsonValue& value) {
                       events_.append({name, value});
                     });
    QObject::connect(tree_.get(), &ControlTree::problem,
                     [this](const QString& text) { problems_.append(text); });
    widget_.reset(tree_->build(description, nullptr));
    view_ = qobject_cast<QTableView*>(widget_.get());
    ASSERT_NE(view_, nullptr);
    widget_->resize(500, 300);
    widget_->show();
  }

  QHeaderView* header() const { return view_->horizontalHeader(); }

  // The shown columns' titles, left to right.
  QStringList shownTitles() const {
    QStringList titles;
    for (int visual = 0; visual < header()->count(); ++visual) {
      const int logical = header()->logicalIndex(visual);
      if (!header()->isSectionHidden(logical)) {
        titles.append(view_->model()->headerData(logical, Qt::Horizontal).toString());
      }
    }
    return titles;
  }

  QJsonValue lastLayout() const {
    for (qsizetype i = events_.size() - 1; i >= 0; --i) {
      if (events_[i].name == QLatin1String("layout")) {
        return events_[i].value;
      }
    }
    return QJsonValue::Undefined;
  }

  // Opens the header's context menu as a right click does.
  QMenu* openMenu() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // menus closed before
    emit header()->customContextMenuRequested(QPoint(5, 5));
    return header()->findChild<QMenu*>();
  }

  std::unique_ptr<ControlTree> tree_;
  std::unique_ptr<QWidget> widget_;
  QTableView* view_ = nullptr;
  QList<Event> events_;
  QStringList problems_;
};

TEST_F(TableLayoutTest, TheProgramsLayoutOrdersAndHidesColumnsByKey) {
  EXPECT_EQ(shownTitles(), (QStringList{"BPM", "Title"}));
  EXPECT_TRUE(events_.isEmpty());  // the program's own layout is not reported back

  // New columns keep the layout, by key, wherever the keys now are.
  tree_->update("t", json(R"({"columns":[{"key":"bpm","title":"Tempo"},
    {"key":"artist","title":"Artist"},{"key":"title","title":"Title"}]})"));
  EXPECT_EQ(shownTitles(), (QStringList{"Tempo", "Title"}));

  // Unknown keys are passed over; a layout that hides everything keeps one.
  tree_->update("t", json(R"({"layout":{"order":["nothing","artist"],
    "hidden":["bpm","artist","title"]}})"));
  EXPECT_EQ(shownTitles().size(), 1);
  tree_->update("t", json(R"({"layout":null})"));
  EXPECT_EQ(shownTitles(), (QStringList{"Tempo", "Artist", "Title"}));
  EXPECT_TRUE(problems_.isEmpty()) << problems_.join('\n').toStdString();
  tree_->update("t", json(R"({"layout":{"order":"bpm"}})"));
  tree_->update("t", json(R"({"layout":3})"));
  ASSERT_EQ(problems_.size(), 2);
  EXPECT_TRUE(problems_.last().contains("layout")) << problems_.last().toStdString();
}

TEST_F(TableLayoutTest, TheUserHidesShowsAndMovesColumnsAndTheProgramIsTold) {
  EXPECT_TRUE(header()->sectionsMovable());
  QMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 3);  // in the order shown: BPM, Title, then the hidden Artist
  EXPECT_EQ(actions[0]->text(), "BPM");
  EXPECT_FALSE(actions[1]->isEnabled());  // the title may not be hidden
  EXPECT_FALSE(actions[2]->isChecked());
  actions[2]->trigger();  // show Artist
  EXPECT_EQ(shownTitles(), (QStringList{"BPM", "Title", "Artist"}));
  EXPECT_EQ(lastLayout(), QJsonValue(json(R"({"order":["bpm","title","artist"],"hidden":[]})")));
  actions[0]->trigger();  // hide BPM
  EXPECT_EQ(lastLayout(),
            QJsonValue(json(R"({"order":["bpm","title","artist"],"hidden":["bpm"]})")));
  menu->close();

  // Dragging a header moves its column.
  header()->moveSection(header()->visualIndex(1), 0);
  EXPECT_EQ(lastLayout(),
            QJsonValue(json(R"({"order":["artist","bpm","title"],"hidden":["bpm"]})")));

  // The last column shown cannot be hidden, even where it could be
  // otherwise; the hidden ones can be shown.
  tree_->update("t", json(R"({"layout":{"hidden":["title","bpm"]}})"));
  menu = openMenu();
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions()) {
    EXPECT_EQ(action->isEnabled(), action->text() != "Artist") << action->text().toStdString();
  }
  menu->close();
}

// A column list refused part way keeps the columns shown, and with them
// which of those the user may hide.
TEST_F(TableLayoutTest, ARefusedColumnListKeepsWhichColumnsMayBeHidden) {
  tree_->update("t", json(R"({"columns":[{"key":"title","hideable":true},
    {"key":"artist","elide":"left"}]})"));
  ASSERT_EQ(problems_.size(), 1);
  QMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[1]->text(), "Title");
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  menu->close();
}

TEST_F(TableLayoutTest, WithoutUserColumnsTheHeaderStaysAsTheProgramSetIt) {
  QJsonObject fixed = json(kTable);
  fixed.remove("user_columns");
  build(fixed);
  EXPECT_FALSE(header()->sectionsMovable());
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(shownTitles(), (QStringList{"BPM", "Title"}));
}

TEST_F(TableLayoutTest, ACellShowsItsOwnTooltipOrElseItsText) {
  auto tooltip = [this](int row, int column) {
    return view_->model()->index(row, column).data(Qt::ToolTipRole).toString();
  };
  EXPECT_EQ(tooltip(0, 0), "/m/a.mp3");
  EXPECT_EQ(tooltip(1, 0), "Beta");
  EXPECT_EQ(tooltip(0, 1), "Ana");
  // Changed and added rows: a tooltip where the column had none, and none
  // where it had one.
  tree_->update("t", json(R"({"upsert_rows":[["/m/a.mp3","Alpha","Ana",120],
    ["/m/c.mp3",{"text":"Gamma","tooltip":"/m/c.mp3"},{"text":"Cy","tooltip":"Cy Band"},1]]})"));
  EXPECT_EQ(tooltip(0, 0), "Alpha");
  EXPECT_EQ(tooltip(2, 0), "/m/c.mp3");
  EXPECT_EQ(tooltip(2, 1), "Cy Band");
  EXPECT_EQ(tooltip(1, 1), "Bo");
  // Rows removed: the others keep their own.
  tree_->update("t", json(R"({"remove_rows":["/m/a.mp3"]})"));
  EXPECT_EQ(tooltip(1, 0), "/m/c.mp3");
}

// Two long titles that differ only at their ends: cut at the end they look
// the same, cut in the middle (the default) they do not.
TEST_F(TableLayoutTest, AColumnCutsLongTextWhereItSays) {
  const QString start = QString("A long title that goes on and on ").repeated(3);
  for (const char* elide : {"end", "middle"}) {
    SCOPED_TRACE(elide);
    QJsonObject table = json(R"({"type":"table","id":"t","columns":[{"key":"title"}]})");
    QJsonArray columns = table.value("columns").toArray();
    columns[0] = QJsonObject{{"key", "title"}, {"title", "Title"}, {"elide", elide}};
    table.insert("columns", columns);
    table.insert("rows", QJsonArray{QJsonArray{"r", start + "(live)"}});
    build(table);
    ASSERT_TRUE(problems_.isEmpty()) << problems_.join('\n').toStdString();
    const QRect cell = view_->visualRect(view_->model()->index(0, 0));
    const QImage before = view_->viewport()->grab(cell).toImage();
    tree_->update("t", QJsonObject{{"upsert_rows", QJsonArray{QJsonArray{"r", start + "(demo)"}}}});
    const QImage after = view_->viewport()->grab(cell).toImage();
    EXPECT_EQ(before == after, std::string(elide) == "end");
  }
  tree_->update("t", json(R"({"columns":[{"key":"title","elide":"left"}]})"));
  ASSERT_FALSE(problems_.isEmpty());
  EXPECT_TRUE(problems_.last().contains("elide")) << problems_.last().toStdString();
}

}  // namespace
