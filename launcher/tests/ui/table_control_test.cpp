// The table control: rows by key, sorting by the sort value, selection,
// filtering, and a large table.
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "ui/client/control_tree.h"
#include "ui/client/table_padding.h"
#include "ui_test_registry.h"

namespace {

// Drives the table control as a program and a user would, and checks what the view then shows. A
// Table builds the control from JSON through a ControlTree. After that, tests send property
// changes with tree->update() or real mouse and key events to the view, then read the model's rows
// and the recorded signals. Some changes, such as filters, may take effect later, so those tests
// wait with QTRY macros. Test data is JSON parsed by a helper that gives an empty object for text
// it can't parse.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// Tests name the columns by position: 0 is the file and 1 the loudness. The fixed width of 200 and
// the end alignment matter to the test of the cell edges.
const char* kColumns = R"([{"key":"file","title":"File","width":200},)"
                       R"({"key":"lufs","title":"Loudness","align":"end"}])";

// row("a", -14.5) gives the key "a", the file "a.wav" and the loudness -14.5. The loudness may
// also be a text, or an object with a text and a color.
QJsonObject row(const QString& key, const QJsonValue& lufs) {
  return QJsonObject{{"key", key}, {"file", key + ".wav"}, {"lufs", lufs}};
}

// One table with its own control tree and recorders, so no test sees the events of another.
struct Table {
  explicit Table(const QJsonArray& rows) {
    QJsonObject root = json(R"({"type":"table","id":"t","selection":"multi"})");
    root.insert("columns", QJsonDocument::fromJson(kColumns).array());
    root.insert("rows", rows);
    tree = std::make_unique<ControlTree>(std::nullopt, QList<ControlFactory>{});
    // Both spies are connected before build(), so problems found in the first set of rows are
    // recorded too.
    events = std::make_unique<QSignalSpy>(tree.get(), &ControlTree::userEvent);
    problems = std::make_unique<QSignalSpy>(tree.get(), &ControlTree::problem);
    // Built without a parent, so this struct owns the widget.
    widget.reset(tree->build(root, nullptr));
    view = qobject_cast<QTableView*>(widget.get());
    widget->resize(500, 300);
    widget->show();
  }
  // The shown rows' texts in one column, top to bottom.
  QStringList column(int index) const {
    // Reads the view's model, so hidden rows are left out and the order is the sorted one.
    QStringList texts;
    for (int i = 0; i < view->model()->rowCount(); ++i) {
      texts << view->model()->index(i, index).data().toString();
    }
    return texts;
  }
  // Searches from the newest event back. Argument 1 of the signal is the event's name and argument
  // 2 its value.
  QJsonValue lastEvent(const QString& name) const {
    for (qsizetype i = events->size() - 1; i >= 0; --i) {
      if (events->at(i).at(1).toString() == name) {
        return events->at(i).at(2).value<QJsonValue>();
      }
    }
    // Undefined stands for "no such event yet", which keeps it apart from an event whose value is
    // null. The filter tests wait on this.
    return QJsonValue::Undefined;
  }

  // Members are destroyed from the last to the first, so the widget and the spies go before the
  // tree they came from.
  std::unique_ptr<ControlTree> tree;
  std::unique_ptr<QSignalSpy> events;
  std::unique_ptr<QSignalSpy> problems;
  std::unique_ptr<QWidget> widget;
  // Points into the object that `widget` owns, so it must not be deleted on its own.
  QTableView* view = nullptr;
};

}  // namespace

class TableControlTest : public QObject {
  Q_OBJECT
 private slots:
  // Cell text keeps clear of its column's edges: a number aligned to the
  // end of one column never touches the text at the start of the next.
  void cellTextKeepsClearOfTheColumnEdges() {
    Table table({row("a", "-14.2")});
    QVERIFY(QTest::qWaitForWindowExposed(table.widget.get()));
    // visualRect() counts from the viewport's corner, so the viewport is grabbed and not the whole
    // table, whose header would shift the rows.
    const QImage image = table.view->viewport()->grab().toImage();
    const QRect first = table.view->visualRect(table.view->model()->index(0, 0));
    const QRect second = table.view->visualRect(table.view->model()->index(0, 1));
    // The columns of pixels that stand out from the cell's background as
    // text does (the current cell's frame and shading stay close to it).
    auto inked = [&image](const QRect& cell) {
      // These short texts sit at opposite ends of their cells, so the pixel in the middle shows
      // plain background.
      const int background = qGray(image.pixel(cell.center()));
      QList<int> columns;
      for (int x = cell.left(); x <= cell.right(); ++x) {
        // Scans 9 pixels around the middle line, which keeps the frame at the cell's top and
        // bottom out of it. One pixel that stands out is enough, and the break lists each x once.
        for (int y = cell.center().y() - 4; y <= cell.center().y() + 4; ++y) {
          if (std::abs(qGray(image.pixel(x, y)) - background) > 96) {
            columns.append(x);
            break;
          }
        }
      }
      return columns;
    };
    const QList<int> file = inked(first);
    const QList<int> lufs = inked(second);
    // first() and last() need a list that isn't empty, and a cell without any ink would prove
    // nothing about the padding.
    QVERIFY(!file.isEmpty() && !lufs.isEmpty());
    QVERIFY2(file.first() - first.left() >= kCellPadding,
             qPrintable(QString::number(file.first())));
    QVERIFY2(second.right() - lufs.last() >= kCellPadding,
             qPrintable(QString::number(lufs.last())));
  }

  void rowsChangeByKeyAndKeepTheSelection() {
    Table table(QJsonArray{row("a", -14.5),
                           row("b", QJsonObject{{"text", "error"}, {"color", "error"}}),
                           row("c", -9)});
    QVERIFY(table.problems->isEmpty());
    QCOMPARE(table.column(0), (QStringList{"a.wav", "b.wav", "c.wav"}));
    // Row 1 is "b", whose loudness came as an object, so its color must reach the model as a valid
    // text color.
    QCOMPARE(table.view->model()->index(1, 1).data(Qt::ForegroundRole).value<QColor>().isValid(),
             true);

    table.tree->update("t", json(R"({"selected":["c"]})"));
    QCOMPARE(table.view->selectionModel()->selectedRows().size(), 1);
    // "c" exists and is changed in its place, while "d" is new and goes to the end: a, b, c, d.
    // The next update takes out "a" and passes over the unknown "nope", which leaves b, c, d.
    table.tree->update("t", QJsonObject{{"upsert_rows", QJsonArray{row("c", -8), row("d", -20)}}});
    table.tree->update("t", json(R"({"remove_rows":["a","nope"]})"));
    QCOMPARE(table.column(0), (QStringList{"b.wav", "c.wav", "d.wav"}));
    QCOMPARE(table.column(1).at(1), QStringLiteral("-8"));
    const QModelIndexList selected = table.view->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    // "c" was in row 2 when it was selected and is now in row 1, so the selection has to follow
    // the key and not the row number.
    QCOMPARE(selected.first().data().toString(), QStringLiteral("c.wav"));

    // The keys are listed as d, b but the rows come out as b, d: the list chooses the rows and
    // does not order them.
    table.tree->update("t", json(R"({"shown_keys":["d","b"]})"));
    QTRY_COMPARE(table.column(0), (QStringList{"b.wav", "d.wav"}));
    table.tree->update("t", json(R"({"shown_keys":null})"));
    QTRY_COMPARE(table.column(0).size(), 3);
    // Nothing the program did is echoed (the window coming up may move the
    // focus, which is the user's).
    for (const QList<QVariant>& event : *table.events) {
      QCOMPARE(event.at(1).toString(), QStringLiteral("focus"));
    }
  }

  void userSortsAndSelects() {
    // "x" puts a text into the column of numbers and is removed before the click. The sort must
    // then treat the rest as numbers: b, a, c, where sorting as texts would give a, b, c.
    Table table(QJsonArray{row("a", -14.5), row("x", "n/a"), row("b", -30), row("c", -9)});
    table.tree->update("t", json(R"({"remove_rows":["x"]})"));
    // Numbers sort as numbers (-30 < -14.5 < -9), not as texts.
    QHeaderView* header = table.view->horizontalHeader();
    // Clicks 10 pixels inside the column, away from the border between headers, where a press
    // would start resizing.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    const QJsonObject sort = table.lastEvent("sort").toObject();
    QCOMPARE(sort.value("column").toString(), QStringLiteral("lufs"));
    const QStringList order = table.column(0);
    const QStringList ascending{"b.wav", "a.wav", "c.wav"};
    const QStringList descending{"c.wav", "a.wav", "b.wav"};
    // The test leaves open which direction a first click picks. It takes the direction from the
    // event and demands that the rows agree with it.
    QCOMPARE(order, sort.value("descending").toBool() ? descending : ascending);

    // Sets a known order, c, a, b, whatever the click did, so the clicks below hit known rows: row
    // 1 is "a" and row 2 is "b".
    table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":true}})"));
    QCOMPARE(table.column(0), (QStringList{"c.wav", "a.wav", "b.wav"}));
    const QRect second = table.view->visualRect(table.view->model()->index(1, 0));
    QTest::mouseClick(table.view->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(table.lastEvent("select").toArray(), QJsonArray{"a"});
    QTest::mouseClick(table.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table.view->visualRect(table.view->model()->index(2, 0)).center());
    QCOMPARE(table.lastEvent("select").toArray().size(), 2);
    // A plain click goes back to "a" alone and makes it the current row, which Return then
    // activates.
    QTest::mouseClick(table.view->viewport(), Qt::LeftButton, {}, second.center());
    QTest::keyClick(table.view, Qt::Key_Return);
    QCOMPARE(table.lastEvent("activate").toString(), QStringLiteral("a"));
  }

  // Numbers come before texts such as an error in a numeric column, in
  // either direction of the sort.
  void mixedColumnsSortNumbersFirst() {
    Table table(
        QJsonArray{row("a", -14.5), row("x", "error"), row("b", -30), row("y", ""), row("c", -9)});
    table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":false}})"));
    // The empty loudness of "y" counts as a text. It comes after the numbers and before "error".
    QCOMPARE(table.column(1), (QStringList{"-30", "-14.5", "-9", "", "error"}));
    table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":true}})"));
    // Descending is the exact reverse of ascending, so here the texts lead and the numbers follow
    // from -9 down to -30.
    QCOMPARE(table.column(1), (QStringList{"error", "", "-9", "-14.5", "-30"}));
  }

  // Texts sort without regard to case or accents, ties in the rows' order.
  void textsSortWithoutCaseOrAccents() {
    // The texts to compare are in the loudness column, and the file column then tells which key
    // went where.
    Table table(QJsonArray{row("a", "Frank"), row("b", "\u00e9mile"), row("c", "adam"),
                           row("d", "Emile"), row("e", "Zo\u00eb"), row("f", "zoe")});
    table.tree->update("t", json(R"({"sort":{"column":"lufs"}})"));
    // "émile" equals "Emile" and "Zoë" equals "zoe", so b stays before d and e before f, as the
    // rows were given.
    QCOMPARE(table.column(0), (QStringList{"c.wav", "b.wav", "d.wav", "a.wav", "e.wav", "f.wav"}));
  }

  // Fifty thousand rows are set, sorted, changed by key and filtered
  // without the widget laying out every row.
  void largeTable() {
    QJsonArray rows;
    for (int i = 0; i < 50000; ++i) {
      rows.append(row(QString::number(i), -double(i % 997)));
    }
    Table table(rows);
    QCOMPARE(table.view->model()->rowCount(), 50000);
    table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":false}})"));
    // Row i holds -(i % 997), so the lowest value is -996 and must come first.
    QCOMPARE(table.view->model()->index(0, 1).data().toString(), QStringLiteral("-996"));
    // The sort stays in force after a change: key 7 goes from -7 to -2000 and has to move to the
    // top.
    table.tree->update("t", QJsonObject{{"upsert_rows", QJsonArray{row("7", -2000)}}});
    QCOMPARE(table.view->model()->index(0, 0).data().toString(), QStringLiteral("7.wav"));
    table.tree->update("t", json(R"({"remove_rows":["7"]})"));
    QCOMPARE(table.view->model()->rowCount(), 49999);
    // -996 comes up every 997 rows: 51 times in 0..49999 (the one at 7
    // was -7).
    table.tree->update("t",
                       json(R"({"filter":{"where":[{"column":"lufs","op":"=","value":-996}]}})"));
    // -996 stands at i = 996, 1993 and so on up to 49849, which makes 50 rows. Removing key 7,
    // which started at -7, takes none of them away.
    QTRY_COMPARE(table.view->model()->rowCount(), 50);
    // The total counts the rows before filtering: 50000 less the one removed.
    QCOMPARE(table.lastEvent("filter").toObject().value("total").toInt(), 49999);
    QVERIFY(!table.widget->grab().isNull());
  }

  // The view filters by the program's query: words in any (or the named)
  // columns, without regard to case, and conditions on single columns,
  // numbers as numbers. The program learns how many rows are shown.
  void filterByWordsAndConditions_data() {
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("a word") << QByteArray(R"({"text":"LIVE"})")
                            << QStringList{"echo live.wav", "live set.wav"};
    QTest::newRow("every word") << QByteArray(R"({"text":"live echo"})")
                                << QStringList{"echo live.wav"};
    // "wav" is in every file name but in no loudness, so a search limited to that column finds
    // nothing.
    QTest::newRow("a column") << QByteArray(R"({"text":"wav","columns":["lufs"]})")
                              << QStringList{};
    // -14.5 and -20 are below -10 and -9 is not. The text "err: no audio" is no number and fails
    // the condition.
    QTest::newRow("a number") << QByteArray(R"({"where":[{"column":"lufs","op":"<","value":-10}]})")
                              << QStringList{"echo live.wav", "studio.wav"};
    QTest::newRow("not equal to a number keeps texts")
        << QByteArray(R"({"where":[{"column":"lufs","op":"!=","value":-9}]})")
        << QStringList{"echo live.wav", "studio.wav", "error.wav"};
    QTest::newRow("text contains")
        << QByteArray(R"({"where":[{"column":"lufs","op":"contains","value":"ERR"}]})")
        << QStringList{"error.wav"};
    // Both parts must hold: "live" matches two rows, and of these -9 passes while -14.5 does not.
    QTest::newRow("words and a condition")
        << QByteArray(R"({"text":"live","where":[{"column":"lufs","op":">=","value":-9}]})")
        << QStringList{"live set.wav"};
    QTest::newRow("none") << QByteArray("null")
                          << QStringList{"echo live.wav", "live set.wav", "studio.wav",
                                         "error.wav"};
  }
  void filterByWordsAndConditions() {
    QFETCH(QByteArray, filter);
    QFETCH(QStringList, shown);
    Table table(QJsonArray{row("echo live", -14.5), row("live set", -9), row("studio", -20),
                           row("error", "err: no audio")});
    // A JSON document holds an object or a list at its top, so a bare null would not parse.
    // Wrapping the filter in a list and taking its first element works for every data row.
    table.tree->update(
        "t", QJsonObject{{"filter", QJsonDocument::fromJson("[" + filter + "]").array().first()}});
    // The event is awaited for the null filter too. The table is new for each data row, so the
    // event can't be left over from an earlier one.
    QTRY_VERIFY(!table.lastEvent("filter").isUndefined());
    QCOMPARE(table.column(0), shown);
    QCOMPARE(table.lastEvent("filter").toObject(),
             (QJsonObject{{"shown", int(shown.size())}, {"total", 4}}));
    QVERIFY(table.problems->isEmpty());
  }

  // Filters sent while the view was busy are dropped but the newest: one
  // is applied, and the program hears of that one only.
  void staleFiltersAreDropped() {
    QJsonArray rows;
    for (int i = 0; i < 1000; ++i) {
      rows.append(row(QStringLiteral("echo %1").arg(i), i));
    }
    Table table(rows);
    // No events are processed between these updates, so the later filters arrive while the earlier
    // ones are still waiting. Each of the first three would match all 1000 rows.
    for (const char* text : {"e", "ec", "ech", "echo 99"}) {
      table.tree->update("t", QJsonObject{{"filter", QJsonObject{{"text", text}}}});
    }
    // "echo 99": 99, 199, ... 899, 990 to 999.
    QTRY_VERIFY(!table.lastEvent("filter").isUndefined());
    // 99 to 899 in steps of 100 are 9 rows and 990 to 999 are 10, together 19.
    QCOMPARE(table.view->model()->rowCount(), 19);
    // Lets an event from a dropped filter come in, if there is one, before they are counted.
    QCoreApplication::processEvents();
    qsizetype filterEvents = 0;
    for (const QList<QVariant>& event : *table.events) {
      filterEvents += event.at(1).toString() == QStringLiteral("filter") ? 1 : 0;
    }
    QCOMPARE(filterEvents, 1);
    QCOMPARE(table.lastEvent("filter").toObject().value("shown").toInt(), 19);
  }

  // Rows may come as lists (key, then cells in the columns' order); a sort
  // keeps the selected row selected, wherever it moves.
  void listRowsAndASortThatKeepsTheSelection() {
    // The cells follow the order in kColumns, file and then loudness, after the key.
    Table table(QJsonArray{QJsonArray{"a", "a.wav", -14.5}, QJsonArray{"b", "b.wav", -30},
                           QJsonArray{"c", "c.wav", -9}});
    QVERIFY(table.problems->isEmpty());
    table.tree->update("t", json(R"({"selected":["a"]})"));
    table.tree->update("t", json(R"({"sort":{"column":"lufs","descending":true}})"));
    QCOMPARE(table.column(0), (QStringList{"c.wav", "a.wav", "b.wav"}));
    const QModelIndexList selected = table.view->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    // Descending gives c, a, b, so "a" moves from row 0 to row 1 and stays selected. Without a
    // sort the rows return to the order they were given in, with "a" in row 0 again.
    QCOMPARE(selected.first().row(), 1);
    table.tree->update("t", json(R"({"sort":null})"));
    QCOMPARE(table.column(0), (QStringList{"a.wav", "b.wav", "c.wav"}));
    QCOMPARE(table.view->selectionModel()->selectedRows().first().row(), 0);
  }

  // "scroll_to" brings a row into sight, also after a sort; an unknown key
  // changes nothing.
  void scrollToBringsARowIntoSight() {
    QJsonArray rows;
    for (int i = 0; i < 2000; ++i) {
      rows.append(row(QString::number(i), double(i)));
    }
    Table table(rows);
    // Finds the row by its text, since sorting changes row numbers. The whole cell must lie inside
    // the viewport, and a row that isn't in the model counts as out of sight.
    const auto rowInSight = [&](const QString& text) {
      const QRect viewport = table.view->viewport()->rect();
      for (int i = 0; i < table.view->model()->rowCount(); ++i) {
        if (table.view->model()->index(i, 0).data().toString() == text) {
          return viewport.contains(table.view->visualRect(table.view->model()->index(i, 0)));
        }
      }
      return false;
    };
    QVERIFY(!rowInSight("1500.wav"));
    table.tree->update("t", json(R"({"scroll_to":"1500"})"));
    QVERIFY(rowInSight("1500.wav"));
    // Both properties come in one update, so the scroll has to use the new order: descending, key
    // 10 is in row 1999 - 10 = 1989.
    table.tree->update("t",
                       json(R"({"sort":{"column":"lufs","descending":true},"scroll_to":"10"})"));
    QVERIFY(rowInSight("10.wav"));
    table.tree->update("t", json(R"({"scroll_to":"no such row"})"));
    QVERIFY(rowInSight("10.wav"));
    QVERIFY(table.problems->isEmpty());
  }

  void badTableDataIsReported_data() {
    QTest::addColumn<QByteArray>("props");
    QTest::addColumn<QString>("problem");
    // The second field is a part of the expected message: the quoted property name, or the unknown
    // column's name where the filter names one.
    QTest::newRow("row without key") << QByteArray(R"({"rows":[{"file":"x"}]})") << "\"rows\"";
    QTest::newRow("rows not a list") << QByteArray(R"({"upsert_rows":3})") << "\"upsert_rows\"";
    QTest::newRow("unknown sort column")
        << QByteArray(R"({"sort":{"column":"nope"}})") << "\"sort\"";
    QTest::newRow("bad selection mode") << QByteArray(R"({"selection":"some"})") << "\"selection\"";
    QTest::newRow("filter not an object") << QByteArray(R"({"filter":3})") << "\"filter\"";
    QTest::newRow("filter on an unknown column")
        << QByteArray(R"({"filter":{"where":[{"column":"nope","value":1}]}})") << "nope";
    QTest::newRow("filter with an unknown op")
        << QByteArray(R"({"filter":{"where":[{"column":"lufs","op":"~","value":1}]}})")
        << "\"filter\"";
  }
  void badTableDataIsReported() {
    QFETCH(QByteArray, props);
    QFETCH(QString, problem);
    // Starts from one good row, so the last check can show that rejected data leaves the table as
    // it was.
    Table table(QJsonArray{row("a", 1)});
    table.tree->update("t", QJsonDocument::fromJson(props).object());
    QVERIFY(!table.problems->isEmpty());
    // Compares the newest message, as one bad update may report more than one problem.
    QVERIFY2(table.problems->last().at(0).toString().contains(problem),
             qPrintable(table.problems->last().at(0).toString()));
    QCOMPARE(table.column(0), QStringList{"a.wav"});
  }
};
UI_TEST_CLASS(TableControlTest);

#include "table_control_test.moc"
