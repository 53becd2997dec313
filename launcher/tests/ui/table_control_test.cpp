// The table control: rows by key, sorting by the sort value, selection,
// filtering, and a large table.
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

#include "qt_printers.h"
#include "ui/client/control_tree.h"
#include "ui/client/table_padding.h"
#include "wait_for.h"

namespace {

// Builds a table from a JSON description through ControlTree, changes it with updates sent to its
// id "t", and checks what the QTableView's model, selection and pixels then show. Table owns the
// tree, the widget and two signal spies, so each test starts afresh: updates go in through the
// tree, the user's actions and filter results come back through userEvent, and faults in the data
// through problem. Sorts and row changes are read straight after the update, while filters and
// shown keys are awaited in the event loop. Two parameterized suites run one body each over a list
// of filters and a list of refused properties.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// The keys here must match the cell names in row(), and their order fixes the model's column
// numbers: 0 is the file, 1 the loudness.
const char* kColumns = R"([{"key":"file","title":"File","width":200},)"
                       R"({"key":"lufs","title":"Loudness","align":"end"}])";

// The file cell is made from the key, so reading column 0 tells which rows are where. The second
// cell takes any JSON value: a number, a text, or an object with a text and a color.
QJsonObject row(const QString& key, const QJsonValue& lufs) {
  return QJsonObject{{"key", key}, {"file", key + ".wav"}, {"lufs", lufs}};
}

struct Table {
  explicit Table(const QJsonArray& rows) {
    QJsonObject root = json(R"({"type":"table","id":"t","selection":"multi"})");
    root.insert("columns", QJsonDocument::fromJson(kColumns).array());
    root.insert("rows", rows);
    tree = std::make_unique<ControlTree>(std::nullopt, QList<ControlFactory>{});
    // The spies must be attached before build(), or problems found in the first description would
    // go unrecorded.
    events = std::make_unique<QSignalSpy>(tree.get(), &ControlTree::userEvent);
    problems = std::make_unique<QSignalSpy>(tree.get(), &ControlTree::problem);
    widget.reset(tree->build(root, nullptr));
    // The widget that build() returns is itself the table view, so this pointer only borrows what
    // the unique_ptr owns; it was built without a parent.
    view = qobject_cast<QTableView*>(widget.get());
    widget->resize(500, 300);
    widget->show();
  }
  // The shown rows' texts in one column, top to bottom.
  QStringList column(int index) const {
    // Reads the view's own model, so the texts come in the order and number left after sorting and
    // filtering, not as the rows were sent.
    QStringList texts;
    for (int i = 0; i < view->model()->rowCount(); ++i) {
      texts << view->model()->index(i, index).data().toString();
    }
    return texts;
  }
  // Searches from the newest event back; argument 1 of userEvent is the event's name and argument
  // 2 its value. Undefined means no such event has come, which a wait can tell apart from an event
  // whose value is null.
  QJsonValue lastEvent(const QString& name) const {
    for (qsizetype i = events->size() - 1; i >= 0; --i) {
      if (events->at(i).at(1).toString() == name) {
        return events->at(i).at(2).value<QJsonValue>();
      }
    }
    return QJsonValue::Undefined;
  }

  // Members are destroyed in reverse order, so the widget goes first, then the spies, and the tree
  // that built the widget and is spied on goes last.
  std::unique_ptr<ControlTree> tree;
  std::unique_ptr<QSignalSpy> events;
  std::unique_ptr<QSignalSpy> problems;
  std::unique_ptr<QWidget> widget;
  QTableView* view = nullptr;
};

// Cell text keeps clear of its column's edges: a number aligned to the
// end of one column never touches the text at the start of the next.
TEST(TableControlTest, CellTextKeepsClearOfTheColumnEdges) {
  Table table({row("a", "-14.2")});
  EXPECT_TRUE(QTest::qWaitForWindowExposed(table.widget.get()));
  const QImage image = table.view->viewport()->grab().toImage();
  const QRect first = table.view->visualRect(table.view->model()->index(0, 0));
  const QRect second = table.view->visualRect(table.view->model()->index(0, 1));
  // The columns of pixels that stand out from the cell's background as
  // text does (the current cell's frame and shading stay close to it).
  auto inked = [&image](const QRect& cell) {
    // The middle of the cell serves as background: the short file name sits at the start of a wide
    // column and the number at the end of its own, so neither text reaches it.
    const int background = qGray(image.pixel(cell.center()));
    QList<int> columns;
    for (int x = cell.left(); x <= cell.right(); ++x) {
      // Only nine pixel rows around the middle are searched, which leaves out lines drawn along
      // the cell's top and bottom.
      for (int y = cell.center().y() - 4; y <= cell.center().y() + 4; ++y) {
        if (std::abs(qGray(image.pixel(x, y)) - background) > 96) {
          columns.append(x);
          // One standing-out pixel is enough for a column. Each x is thus listed once, in rising
          // order, so first() and last() are the text's left and right edges.
          break;
        }
      }
    }
    return columns;
  };
  const QList<int> file = inked(first);
  const QList<int> lufs = inked(second);
  // first() and last() need a non-empty list, so the test stops here if no text was found.
  ASSERT_TRUE(!file.isEmpty() && !lufs.isEmpty());
  EXPECT_GE(file.first() - first.left(), kCellPadding);
  EXPECT_GE(second.right() - lufs.last(), kCellPadding);
}

TEST(TableControlTest, RowsChangeByKeyAndKeepTheSelection) {
  Table table(QJsonArray{
      row("a", -14.5), row("b", QJsonObject{{"text", "error"}, {"color", "error"}}), row("c", -9)});
  EXPECT_TRUE(table.problems->isEmpty());
  EXPECT_EQ(table.column(0), (QStringList{"a.wav", "b.wav", "c.wav"}));
  // The cell given as an object with a color must offer a valid text color; which color it is
  // depends on the theme and is not checked.
  EXPECT_EQ(table.view->model()->index(1, 1).data(Qt::ForegroundRole).value<QColor>().isValid(),
            true);

  table.tree->update("t", json(R"({"selected":["c"]})"));
  EXPECT_EQ(table.view->selectionModel()->selectedRows().size(), 1);
  // "c" exists and is replaced where it stands, while "d" is new and goes to the end.
  table.tree->update("t", QJsonObject{{"upsert_rows", QJsonArray{row("c", -8), row("d", -20)}}});
  // The unknown key "nope" is passed over, and "a" is still removed.
  table.tree->update("t", json(R"({"remove_rows":["a","nope"]})"));
  EXPECT_EQ(table.column(0), (QStringList{"b.wav", "c.wav", "d.wav"}));
  EXPECT_EQ(table.column(1).at(1), QStringLiteral("-8"));
  // Removing "a" moved "c" from row 2 to row 1; the selection must follow the key, not the row
  // number.
  const QModelIndexList selected = table.view->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first().data().toString(), QStringLiteral("c.wav"));

  // The keys say which rows are shown, not their order: "d" is named first, yet "b" stays above
  // it. Null shows all rows again.
  table.tree->update("t", json(R"({"shown_keys":["d","b"]})"));
  EXPECT_EVENTUALLY_EQ(table.column(0), (QStringList{"b.wav", "d.wav"}));
  table.tree->update("t", json(R"({"shown_keys":null})"));
  EXPECT_EVENTUALLY_EQ(table.column(0).size(), 3);
  // Nothing the program did is echoed (the window coming up may move the
  // focus, which is the user's).
  for (const QList<QVariant>& event : *table.events) {
    EXPECT_EQ(event.at(1).toString(), QStringLiteral("focus"));
  }
}

TEST(TableControlTest, UserSortsAndSelects) {
  Table table(QJsonArray{row("a", -14.5), row("x", "n/a"), row("b", -30), row("c", -9)});
  // The text row makes the column mixed at first; with it gone, the sort must still compare the
  // rest as numbers.
  table.tree->update("t", json(R"({"remove_rows":["x"]})"));
  // Numbers sort as numbers (-30 < -14.5 < -9), not as texts.
  QHeaderView* header = table.view->horizontalHeader();
  // The click lands ten pixels into the second header section, halfway down.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
  const QJsonObject sort = table.lastEvent("sort").toObject();
  EXPECT_EQ(sort.value("column").toString(), QStringLiteral("lufs"));
  const QStringList order = table.column(0);
  const QStringList ascending{"b.wav", "a.wav", "c.wav"};
  const QStringList descending{"c.wav", "a.wav", "b.wav"};
  // The direction of a first click is not fixed by this test: it is read from the sort event, and
  // the rows must agree with it.
  EXPECT_EQ(order, sort.value("descending").toBool() ? descending : ascending);

  table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":true}})"));
  EXPECT_EQ(table.column(0), (QStringList{"c.wav", "a.wav", "b.wav"}));
  const QRect second = table.view->visualRect(table.view->model()->index(1, 0));
  QTest::mouseClick(table.view->viewport(), Qt::LeftButton, {}, second.center());
  // Sorted downwards the rows are c, a, b, so the click on row 1 selects "a". The event carries
  // keys, not row numbers.
  EXPECT_EQ(table.lastEvent("select").toArray(), QJsonArray{"a"});
  QTest::mouseClick(table.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    table.view->visualRect(table.view->model()->index(2, 0)).center());
  EXPECT_EQ(table.lastEvent("select").toArray().size(), 2);
  // The plain click drops the row added with Ctrl and makes "a" the current row again, which
  // Return then activates.
  QTest::mouseClick(table.view->viewport(), Qt::LeftButton, {}, second.center());
  QTest::keyClick(table.view, Qt::Key_Return);
  EXPECT_EQ(table.lastEvent("activate").toString(), QStringLiteral("a"));
}

// Numbers come before texts such as an error in a numeric column, in
// either direction of the sort.
TEST(TableControlTest, MixedColumnsSortNumbersFirst) {
  Table table(
      QJsonArray{row("a", -14.5), row("x", "error"), row("b", -30), row("y", ""), row("c", -9)});
  table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":false}})"));
  EXPECT_EQ(table.column(1), (QStringList{"-30", "-14.5", "-9", "", "error"}));
  table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":true}})"));
  // Descending is the ascending order reversed, so here the texts lead, "error" before the empty
  // one, and the numbers follow from -9 down to -30.
  EXPECT_EQ(table.column(1), (QStringList{"error", "", "-9", "-14.5", "-30"}));
}

// Texts sort without regard to case or accents, ties in the rows' order.
TEST(TableControlTest, TextsSortWithoutCaseOrAccents) {
  // The texts stand in the second column, so the file names show which row went where. The
  // accented and plain spellings of b and d, and of e and f, compare equal and keep the order in
  // which they were given.
  Table table(QJsonArray{row("a", "Frank"), row("b", "\u00e9mile"), row("c", "adam"),
                         row("d", "Emile"), row("e", "Zo\u00eb"), row("f", "zoe")});
  table.tree->update("t", json(R"({"sort":{"column":"lufs"}})"));
  EXPECT_EQ(table.column(0), (QStringList{"c.wav", "b.wav", "d.wav", "a.wav", "e.wav", "f.wav"}));
}

// Fifty thousand rows are set, sorted, changed by key and filtered
// without the widget laying out every row.
TEST(TableControlTest, LargeTable) {
  QJsonArray rows;
  for (int i = 0; i < 50000; ++i) {
    rows.append(row(QString::number(i), -double(i % 997)));
  }
  Table table(rows);
  EXPECT_EQ(table.view->model()->rowCount(), 50000);
  table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":false}})"));
  EXPECT_EQ(table.view->model()->index(0, 1).data().toString(), QStringLiteral("-996"));
  // Row 7 held -7; its new value is below -996, so a changed row must move to the top of a table
  // that is already sorted.
  table.tree->update("t", QJsonObject{{"upsert_rows", QJsonArray{row("7", -2000)}}});
  EXPECT_EQ(table.view->model()->index(0, 0).data().toString(), QStringLiteral("7.wav"));
  table.tree->update("t", json(R"({"remove_rows":["7"]})"));
  EXPECT_EQ(table.view->model()->rowCount(), 49999);
  // -996 comes up every 997 rows: 51 times in 0..49999 (the one at 7
  // was -7).
  table.tree->update("t",
                     json(R"({"filter":{"where":[{"column":"lufs","op":"=","value":-996}]}})"));
  // The matches are 996, 1993 and so on up to 996 + 49 * 997 = 49849, which makes 50. Removing row
  // 7 took none of them away, since it never held -996.
  EXPECT_EVENTUALLY_EQ(table.view->model()->rowCount(), 50);
  // The total counts the rows before filtering, here 50000 less the one removed.
  EXPECT_EQ(table.lastEvent("filter").toObject().value("total").toInt(), 49999);
  EXPECT_FALSE(table.widget->grab().isNull());
}

// The filter is JSON text, and the expected names are in the order the rows were given, since
// filtering does not reorder them.
struct FilterCase {
  const char* name;
  QByteArray filter;
  QStringList shown;
};

// Makes googletest print the case's name instead of the struct's raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class TableFilterTest : public ::testing::TestWithParam<FilterCase> {};

// The view filters by the program's query: words in any (or the named)
// columns, without regard to case, and conditions on single columns,
// numbers as numbers. The program learns how many rows are shown.
TEST_P(TableFilterTest, ByWordsAndConditions) {
  const FilterCase& c = GetParam();
  Table table(QJsonArray{row("echo live", -14.5), row("live set", -9), row("studio", -20),
                         row("error", "err: no audio")});
  // The filter is wrapped in a list and taken out again because a JSON document is parsed here as
  // an object or a list, and one case is a bare null.
  table.tree->update(
      "t", QJsonObject{{"filter", QJsonDocument::fromJson("[" + c.filter + "]").array().first()}});
  // Filtering finishes later, in the event loop; its event is the sign that the rows can be read.
  // Null must bring an event too, with all four rows shown.
  ASSERT_TRUE(runEventsUntil([&] { return !table.lastEvent("filter").isUndefined(); }));
  EXPECT_EQ(table.column(0), c.shown);
  EXPECT_EQ(table.lastEvent("filter").toObject(),
            (QJsonObject{{"shown", int(c.shown.size())}, {"total", 4}}));
  EXPECT_TRUE(table.problems->isEmpty());
}

// Words may match in any order, so "live echo" finds "echo live". "wav" stands only in the file
// column, so a search limited to the loudness finds nothing. For "<" -10, -14.5 and -20 pass,
// while -9 and the text cell do not; "!=" keeps the text cell, as it is not equal to a number.
INSTANTIATE_TEST_SUITE_P(
    Queries, TableFilterTest,
    ::testing::Values(
        FilterCase{"AWord", R"({"text":"LIVE"})", {"echo live.wav", "live set.wav"}},
        FilterCase{"EveryWord", R"({"text":"live echo"})", {"echo live.wav"}},
        FilterCase{"AColumn", R"({"text":"wav","columns":["lufs"]})", {}},
        FilterCase{"ANumber",
                   R"({"where":[{"column":"lufs","op":"<","value":-10}]})",
                   {"echo live.wav", "studio.wav"}},
        FilterCase{"NotEqualToANumberKeepsTexts",
                   R"({"where":[{"column":"lufs","op":"!=","value":-9}]})",
                   {"echo live.wav", "studio.wav", "error.wav"}},
        FilterCase{"TextContains",
                   R"({"where":[{"column":"lufs","op":"contains","value":"ERR"}]})",
                   {"error.wav"}},
        FilterCase{"WordsAndACondition",
                   R"({"text":"live","where":[{"column":"lufs","op":">=","value":-9}]})",
                   {"live set.wav"}},
        FilterCase{"None", "null", {"echo live.wav", "live set.wav", "studio.wav", "error.wav"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Filters sent while the view was busy are dropped but the newest: one
// is applied, and the program hears of that one only.
TEST(TableControlTest, StaleFiltersAreDropped) {
  QJsonArray rows;
  for (int i = 0; i < 1000; ++i) {
    rows.append(row(QStringLiteral("echo %1").arg(i), i));
  }
  Table table(rows);
  // The four updates follow each other without the test running the event loop. The shorter texts
  // match all 1000 rows, so a stale result would show in the row count.
  for (const char* text : {"e", "ec", "ech", "echo 99"}) {
    table.tree->update("t", QJsonObject{{"filter", QJsonObject{{"text", text}}}});
  }
  // "echo 99": 99, 199, ... 899, 990 to 999.
  ASSERT_TRUE(runEventsUntil([&] { return !table.lastEvent("filter").isUndefined(); }));
  EXPECT_EQ(table.view->model()->rowCount(), 19);
  // Gives a late second filter event the chance to arrive before the events are counted.
  QCoreApplication::processEvents();
  qsizetype filterEvents = 0;
  for (const QList<QVariant>& event : *table.events) {
    filterEvents += event.at(1).toString() == QStringLiteral("filter") ? 1 : 0;
  }
  EXPECT_EQ(filterEvents, 1);
  EXPECT_EQ(table.lastEvent("filter").toObject().value("shown").toInt(), 19);
}

// Rows may come as lists (key, then cells in the columns' order); a sort
// keeps the selected row selected, wherever it moves.
TEST(TableControlTest, ListRowsAndASortThatKeepsTheSelection) {
  // The first entry is the key; the others fill the columns of kColumns in turn, file and then
  // loudness.
  Table table(QJsonArray{QJsonArray{"a", "a.wav", -14.5}, QJsonArray{"b", "b.wav", -30},
                         QJsonArray{"c", "c.wav", -9}});
  EXPECT_TRUE(table.problems->isEmpty());
  table.tree->update("t", json(R"({"selected":["a"]})"));
  table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":true}})"));
  EXPECT_EQ(table.column(0), (QStringList{"c.wav", "a.wav", "b.wav"}));
  const QModelIndexList selected = table.view->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  // Descending puts -9 first, so "a" with -14.5 moves from row 0 to row 1 and takes the selection
  // along. A null sort brings back the order the rows came in.
  EXPECT_EQ(selected.first().row(), 1);
  table.tree->update("t", json(R"({"sort":null})"));
  EXPECT_EQ(table.column(0), (QStringList{"a.wav", "b.wav", "c.wav"}));
  EXPECT_EQ(table.view->selectionModel()->selectedRows().first().row(), 0);
}

// "scroll_to" brings a row into sight, also after a sort; an unknown key
// changes nothing.
TEST(TableControlTest, ScrollToBringsARowIntoSight) {
  QJsonArray rows;
  for (int i = 0; i < 2000; ++i) {
    rows.append(row(QString::number(i), double(i)));
  }
  Table table(rows);
  // Looks the row up by its text, as its position changes with the sort. The whole cell must lie
  // inside the viewport: a row cut off at the edge does not count, nor does a text that is not
  // found.
  const auto rowInSight = [&](const QString& text) {
    const QRect viewport = table.view->viewport()->rect();
    for (int i = 0; i < table.view->model()->rowCount(); ++i) {
      if (table.view->model()->index(i, 0).data().toString() == text) {
        return viewport.contains(table.view->visualRect(table.view->model()->index(i, 0)));
      }
    }
    return false;
  };
  EXPECT_FALSE(rowInSight("1500.wav"));
  table.tree->update("t", json(R"({"scroll_to":"1500"})"));
  EXPECT_TRUE(rowInSight("1500.wav"));
  // Both properties come in one update. Descending moves row 10 to position 1989, so the scroll
  // must use the place the row has after the sort.
  table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":true},"scroll_to":"10"})"));
  EXPECT_TRUE(rowInSight("10.wav"));
  table.tree->update("t", json(R"({"scroll_to":"no such row"})"));
  EXPECT_TRUE(rowInSight("10.wav"));
  EXPECT_TRUE(table.problems->isEmpty());
}

// The update to send and a piece of text that the reported problem must contain.
struct BadTableData {
  const char* name;
  QByteArray props;
  QString problem;
};

void PrintTo(const BadTableData& c, std::ostream* os) { *os << c.name; }

class BadTableDataTest : public ::testing::TestWithParam<BadTableData> {};

TEST_P(BadTableDataTest, IsReported) {
  Table table(QJsonArray{row("a", 1)});
  table.tree->update("t", QJsonDocument::fromJson(GetParam().props).object());
  ASSERT_FALSE(table.problems->isEmpty());
  const QString reported = table.problems->last().at(0).toString();
  EXPECT_TRUE(reported.contains(GetParam().problem)) << reported.toStdString();
  // A refused update leaves the table's rows as they were, even where the update was to replace
  // them.
  EXPECT_EQ(table.column(0), QStringList{"a.wav"});
}

// The expected piece is the quoted name of the refused property, except for the unknown filter
// column, where the message must name the column itself.
INSTANTIATE_TEST_SUITE_P(
    Props, BadTableDataTest,
    ::testing::Values(BadTableData{"RowWithoutKey", R"({"rows":[{"file":"x"}]})", "\"rows\""},
                      BadTableData{"RowsNotAList", R"({"upsert_rows":3})", "\"upsert_rows\""},
                      BadTableData{"UnknownSortColumn", R"({"sort":{"column":"nope"}})",
                                   "\"sort\""},
                      BadTableData{"BadSelectionMode", R"({"selection":"some"})", "\"selection\""},
                      BadTableData{"FilterNotAnObject", R"({"filter":3})", "\"filter\""},
                      BadTableData{"FilterOnAnUnknownColumn",
                                   R"({"filter":{"where":[{"column":"nope","value":1}]}})", "nope"},
                      BadTableData{"FilterWithAnUnknownOp",
                                   R"({"filter":{"where":[{"column":"lufs","op":"~","value":1}]}})",
                                   "\"filter\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
