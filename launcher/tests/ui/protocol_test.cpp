// The pieces under the UI client view's connection: page addresses, line
// framing, message parsing and asset paths.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "ui/client/asset_path.h"
#include "ui/client/line_splitter.h"
#include "ui/client/server_address.h"
#include "ui/client/ui_protocol.h"
#include "ui_test_registry.h"

using namespace ui_protocol;

// Where a test has a partner ending in _data, Qt Test runs it once for each row of that table. A
// new case is then just a new row, and its name appears in the failure report.
class ProtocolTest : public QObject {
  Q_OBJECT
 private slots:
  void pageAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("display");  // the parsed address, or a word of the error
    QTest::newRow("relative socket") << "orvel_123.sock" << true << "orvel_123.sock";
    QTest::newRow("absolute socket") << "/tmp/x/page.sock" << true << "/tmp/x/page.sock";
    // A colon by itself does not make a scheme, so this text stays a socket path.
    QTest::newRow("colon in a file name") << "a:b.sock" << true << "a:b.sock";
    QTest::newRow("tcp") << "tcp://127.0.0.1:8550" << true << "tcp://127.0.0.1:8550";
    // The brackets keep the address apart from the port in the input; the displayed form leaves
    // them out.
    QTest::newRow("tcp ipv6") << "tcp://[::1]:9000" << true << "tcp://::1:9000";
    QTest::newRow("tcp without port") << "tcp://localhost" << false << "Invalid";
    // Port 0 and, in the next row, a number above 65535 are refused along with a missing port, so
    // a parsed TCP address has a port from 1 to 65535.
    QTest::newRow("tcp port 0") << "tcp://localhost:0" << false << "Invalid";
    QTest::newRow("tcp port too large") << "tcp://localhost:70000" << false << "Invalid";
    // A scheme that is not handled gets a different error from a malformed TCP address, so the two
    // stay distinguishable to the reader.
    QTest::newRow("other scheme") << "http://localhost:8550" << false << "Unsupported";
    QTest::newRow("empty") << "" << false << "empty";
  }
  void pageAddresses() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, display);
    const auto parsed = parseServerAddress(text);
    // The result holds either an address or an error text. A mismatch ends the test here, before
    // std::get below could throw for the wrong alternative.
    QCOMPARE(std::holds_alternative<ServerAddress>(parsed), valid);
    if (valid) {
      QCOMPARE(std::get<ServerAddress>(parsed).display(), display);
    } else {
      QVERIFY2(std::get<QString>(parsed).contains(display), qPrintable(std::get<QString>(parsed)));
    }
  }

  void lineSplitting() {
    // The limit is 10 bytes for one line; it applies to the line as a whole and not to each chunk.
    LineSplitter splitter(10);
    // Lines split across chunks, several in one chunk, CR LF ends.
    QCOMPARE(splitter.feed("ab").lines, QList<QByteArray>{});
    // The "ab" held from the previous call joins "c" to give "abc", "de" loses its carriage
    // return, and the empty line is kept as an entry. The "f" has no line end yet, so it waits for
    // the next call.
    QCOMPARE(splitter.feed("c\nde\r\n\nf").lines, (QList<QByteArray>{"abc", "de", ""}));
    QCOMPARE(splitter.feed("g\n").lines, QList<QByteArray>{"fg"});
    // An over-long line is dropped up to its end, also across chunks, and the
    // next line comes through whole.
    auto result = splitter.feed("0123456789AB");
    // These 12 bytes already exceed the limit, so the line is counted as dropped before its end
    // has arrived.
    QCOMPARE(result.droppedLines, 1);
    QVERIFY(result.lines.isEmpty());
    result = splitter.feed("more junk\nok\n");
    // "more junk" still belongs to the line counted in the last call, so it is thrown away without
    // being counted again.
    QCOMPARE(result.droppedLines, 0);
    QCOMPARE(result.lines, QList<QByteArray>{"ok"});
    result = splitter.feed("0123456789ABC\nx\n");
    // The same rule within one chunk: 13 bytes are dropped and counted once, and "x" after the
    // line end is unaffected.
    QCOMPARE(result.droppedLines, 1);
    QCOMPARE(result.lines, QList<QByteArray>{"x"});
  }

  void serverMessages_data() {
    QTest::addColumn<QByteArray>("line");
    // These numbers fix the order of the alternatives: changing the order in ServerMessage means
    // changing this table. Index 3 is the parser's own Error for a bad line, while 8 is an error
    // that the program itself sent.
    QTest::addColumn<int>("kind");  // index in ServerMessage
    QTest::addColumn<QString>("detail");
    QTest::newRow("hello") << QByteArray(R"({"type":"hello","version":1})") << 0 << "1";
    // A version other than the client's own still parses. The parser hands the number on and does
    // not judge it.
    QTest::newRow("hello from the future")
        << QByteArray(R"({"type":"hello","version":7})") << 0 << "7";
    QTest::newRow("page") << QByteArray(R"({"type":"page","title":"To-do","root":{"type":"text"}})")
                          << 1 << "To-do";
    // A missing title is allowed and read as empty by the test, but a title of the wrong type, as
    // in a later row, makes the whole message an error.
    QTest::newRow("page without title")
        << QByteArray(R"({"type":"page","root":{"type":"column"}})") << 1 << "";
    QTest::newRow("update") << QByteArray(R"({"type":"update","id":"n","props":{"value":"2"}})")
                            << 2 << "n";
    QTest::newRow("not json") << QByteArray("{type: page}") << 3 << "Not valid JSON";
    QTest::newRow("truncated") << QByteArray(R"({"type":"page","ro)") << 3 << "Not valid JSON";
    QTest::newRow("array") << QByteArray("[1,2]") << 3 << "JSON object";
    QTest::newRow("no type") << QByteArray(R"({"root":{}})") << 3 << "\"type\"";
    QTest::newRow("unknown type") << QByteArray(R"({"type":"dance"})") << 3
                                  << "Unknown message type \"dance\"";
    QTest::newRow("hello without version") << QByteArray(R"({"type":"hello"})") << 3 << "version";
    // A number in quotes is not converted, so the type has to be right as well as the key.
    QTest::newRow("hello with text version")
        << QByteArray(R"({"type":"hello","version":"1"})") << 3 << "version";
    QTest::newRow("page without root") << QByteArray(R"({"type":"page"})") << 3 << "root";
    QTest::newRow("page with bad title")
        << QByteArray(R"({"type":"page","title":3,"root":{}})") << 3 << "title";
    QTest::newRow("update without id")
        << QByteArray(R"({"type":"update","props":{}})") << 3 << "id";
    QTest::newRow("update with empty id")
        << QByteArray(R"({"type":"update","id":"","props":{}})") << 3 << "id";
    QTest::newRow("update without props")
        << QByteArray(R"({"type":"update","id":"a"})") << 3 << "props";
    // The line splitter passes empty lines on, so the parser has to answer one with an error of
    // its own.
    QTest::newRow("empty line") << QByteArray("") << 3 << "JSON";
    // The test has no branch that looks into this kind, so the detail is empty and only the index
    // is checked.
    QTest::newRow("window") << QByteArray(R"({"type":"window","title":"Library"})") << 5 << "";
    QTest::newRow("dialog") << QByteArray(R"({"type":"dialog","id":"d","kind":"confirm"})") << 6
                            << "d";
    QTest::newRow("dialog of unknown kind")
        << QByteArray(R"({"type":"dialog","id":"d","kind":"colour"})") << 3 << "kind";
    QTest::newRow("dialog without id")
        << QByteArray(R"({"type":"dialog","kind":"message"})") << 3 << "id";
    QTest::newRow("close") << QByteArray(R"({"type":"close","allow":false})") << 7 << "false";
    // Leaving out "allow" counts as true, so a program has to say false explicitly to keep the
    // window open.
    QTest::newRow("close by default allowed") << QByteArray(R"({"type":"close"})") << 7 << "true";
    // Only a JSON boolean is accepted; 1 is an error and is not read as true.
    QTest::newRow("close with bad allow")
        << QByteArray(R"({"type":"close","allow":1})") << 3 << "allow";
    QTest::newRow("busy") << QByteArray(R"({"type":"busy","text":"Shown elsewhere."})") << 4
                          << "Shown elsewhere.";
    // Without a text the parser supplies a default message, of which the test checks only these
    // words.
    QTest::newRow("busy without text") << QByteArray(R"({"type":"busy"})") << 4 << "Another window";
    QTest::newRow("program error")
        << QByteArray(R"({"type":"error","text":"ValueError: bad"})") << 8 << "ValueError: bad";
    // Unlike "busy", an error has no default text, so leaving it out makes the message invalid.
    QTest::newRow("program error without text") << QByteArray(R"({"type":"error"})") << 3 << "text";
  }
  void serverMessages() {
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QString, detail);
    const ServerMessage message = parseServerMessage(line);
    // The kind is checked first because get_if gives null for the other alternatives: with a wrong
    // kind the branches below would be skipped or would compare an unrelated detail.
    QCOMPARE(int(message.index()), kind);
    if (auto* hello = std::get_if<Hello>(&message)) {
      QCOMPARE(QString::number(hello->version), detail);
    }
    if (auto* page = std::get_if<Page>(&message)) {
      QCOMPARE(page->title.value_or(QString()), detail);
    }
    if (auto* update = std::get_if<Update>(&message)) {
      QCOMPARE(update->id, detail);
    }
    if (auto* error = std::get_if<Error>(&message)) {
      // Parser errors are matched by a part of their text, so the wording around it can change
      // without touching the table.
      QVERIFY2(error->text.contains(detail), qPrintable(error->text));
    }
    if (auto* dialog = std::get_if<Dialog>(&message)) {
      QCOMPARE(dialog->id, detail);
    }
    if (auto* close = std::get_if<Close>(&message)) {
      QCOMPARE(close->allow ? QStringLiteral("true") : QStringLiteral("false"), detail);
    }
    if (auto* busy = std::get_if<Busy>(&message)) {
      QVERIFY2(busy->text.contains(detail), qPrintable(busy->text));
    }
    if (auto* fault = std::get_if<ProgramError>(&message)) {
      QCOMPARE(fault->text, detail);
    }
  }

  void clientMessages() {
    // The expected bytes hold no line end, so whoever sends the line has to add it.
    QCOMPARE(helloLine(), QByteArray(R"({"type":"hello","version":2})"));
    // QJsonObject keeps its keys sorted, which is why "dark" comes before "type" in the exact
    // text.
    QCOMPARE(themeLine(true), QByteArray(R"({"dark":true,"type":"theme"})"));
    // The line is parsed back instead of compared as text, which shows that the quotes inside the
    // value survive escaping.
    const auto event =
        QJsonDocument::fromJson(eventLine("new", "submit", QStringLiteral("Milk \"2\""))).object();
    QCOMPARE(event.value("type").toString(), QStringLiteral("event"));
    QCOMPARE(event.value("id").toString(), QStringLiteral("new"));
    QCOMPARE(event.value("event").toString(), QStringLiteral("submit"));
    QCOMPARE(event.value("value").toString(), QStringLiteral("Milk \"2\""));
    // An undefined value leaves the key out altogether, which a receiver can tell from a null.
    QVERIFY(!eventLine("add", "click", QJsonValue::Undefined).contains("value"));
    // One line is one message, so a line break inside it would split it in two at the receiver.
    QVERIFY(!eventLine("x", "change", true).contains('\n'));
  }

  void assetPaths() {
    QTemporaryDir temp;
    QDir(temp.path()).mkpath("assets/icons");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(temp.filePath("assets/icons/logo.png")).open(QIODevice::WriteOnly);
    QFile(temp.filePath("secret.txt")).open(QIODevice::WriteOnly);
    // The link's own path lies inside the assets folder and only its target lies outside, so a
    // lookup that compared the path text alone would accept it.
    QFile::link(temp.filePath("secret.txt"), temp.filePath("assets/link.png"));
    const std::optional<QString> assets = temp.filePath("assets");

    const AssetLookup found = resolveAssetPath(assets, "icons/logo.png");
    QVERIFY2(found.problem.isEmpty(), qPrintable(found.problem));
    // Only the file name is compared, since resolving links may change the folders in front of it,
    // such as those of the temporary directory.
    QCOMPARE(QFileInfo(found.path).fileName(), QStringLiteral("logo.png"));
    // A ".." is not refused as such; what counts is where the path ends up.
    QVERIFY(resolveAssetPath(assets, "icons/../icons/logo.png").problem.isEmpty());

    const struct {
      const char* source;
      const char* problem;
    } refused[] = {
        {"../secret.txt", "leads out"},
        {"link.png", "leads out"},
        {"missing.png", "not found"},
        {"", "inside the assets folder"},
    };
    for (const auto& c : refused) {
      const AssetLookup lookup = resolveAssetPath(assets, c.source);
      // Both halves matter: a refused lookup has to leave the path empty as well as give the
      // reason, so a caller can test either.
      QVERIFY2(lookup.path.isEmpty() && lookup.problem.contains(c.problem),
               qPrintable(lookup.problem));
    }
    // The file exists, but an absolute source is refused for its form, with the same message as
    // the empty one.
    QVERIFY(resolveAssetPath(assets, temp.filePath("secret.txt"))
                .problem.contains("inside the assets folder"));
    // No folder at all is a separate case from a file missing in the folder, and it has its own
    // message.
    QVERIFY(resolveAssetPath(std::nullopt, "icons/logo.png").problem.contains("No assets folder"));
  }
};
UI_TEST_CLASS(ProtocolTest);

#include "protocol_test.moc"
