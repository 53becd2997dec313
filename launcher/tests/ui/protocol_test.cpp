// The pieces under the UI client view's connection: page addresses, line
// framing, message parsing and asset paths.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt_printers.h"
#include "ui/client/asset_path.h"
#include "ui/client/line_splitter.h"
#include "ui/client/server_address.h"
#include "ui/client/ui_protocol.h"

using namespace ui_protocol;

namespace {

// Tests the parsing and path rules directly, without a view or a socket. Addresses and messages
// run as tables, one named test per row: the parser returns a variant, the test first asserts
// which alternative it holds and then compares the content, or a part of the error text. The line
// splitter keeps unfinished input between calls, so the steps of its test build on each other and
// cannot be reordered. Asset paths are looked up in a real temporary folder, because links and
// missing files matter there.
struct AddressCase {
  const char* name;
  QString text;
  bool valid;
  QString display;  // the parsed address, or a word of the error
};

// GoogleTest finds this by argument type and prints the row's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

// Has no code of its own; it ties the suite to the type of its rows.
class PageAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PageAddressTest, IsParsedOrRefused) {
  const AddressCase& c = GetParam();
  const auto parsed = parseServerAddress(c.text);
  // Fatal, because std::get on the wrong alternative would throw.
  ASSERT_EQ(std::holds_alternative<ServerAddress>(parsed), c.valid);
  if (c.valid) {
    EXPECT_EQ(std::get<ServerAddress>(parsed).display(), c.display);
  } else {
    EXPECT_TRUE(std::get<QString>(parsed).contains(c.display))
        << std::get<QString>(parsed).toStdString();
  }
}

// Text without "://" is a socket path, so the colon in "a:b.sock" is just part of a name. TCP
// needs a port from 1 to 65535: 0, 70000 and a missing one are refused. The display form drops the
// brackets of an IPv6 address. Row names become test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PageAddressTest,
    ::testing::Values(AddressCase{"RelativeSocket", "orvel_123.sock", true, "orvel_123.sock"},
                      AddressCase{"AbsoluteSocket", "/tmp/x/page.sock", true, "/tmp/x/page.sock"},
                      AddressCase{"ColonInAFileName", "a:b.sock", true, "a:b.sock"},
                      AddressCase{"Tcp", "tcp://127.0.0.1:8550", true, "tcp://127.0.0.1:8550"},
                      AddressCase{"TcpIpv6", "tcp://[::1]:9000", true, "tcp://::1:9000"},
                      AddressCase{"TcpWithoutPort", "tcp://localhost", false, "Invalid"},
                      AddressCase{"TcpPort0", "tcp://localhost:0", false, "Invalid"},
                      AddressCase{"TcpPortTooLarge", "tcp://localhost:70000", false, "Invalid"},
                      AddressCase{"OtherScheme", "http://localhost:8550", false, "Unsupported"},
                      AddressCase{"Empty", "", false, "empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtocolTest, LineSplitting) {
  // Lines may be at most 10 bytes long here, which keeps the over-long examples short.
  LineSplitter splitter(10);
  // Lines split across chunks, several in one chunk, CR LF ends.
  EXPECT_EQ(splitter.feed("ab").lines, QList<QByteArray>{});
  // The "ab" kept from the first call is completed to "abc", "de" loses its CR, and the empty line
  // is passed on as a line. The "f" has no end yet and waits for the next call.
  EXPECT_EQ(splitter.feed("c\nde\r\n\nf").lines, (QList<QByteArray>{"abc", "de", ""}));
  EXPECT_EQ(splitter.feed("g\n").lines, QList<QByteArray>{"fg"});
  // An over-long line is dropped up to its end, also across chunks, and the
  // next line comes through whole.
  auto result = splitter.feed("0123456789AB");
  // Twelve bytes without a line end are already over the limit, so the drop is counted at once and
  // not when the line ends.
  EXPECT_EQ(result.droppedLines, 1);
  EXPECT_TRUE(result.lines.isEmpty());
  result = splitter.feed("more junk\nok\n");
  // "more junk" is the rest of the line already counted, so it vanishes without a second count.
  EXPECT_EQ(result.droppedLines, 0);
  EXPECT_EQ(result.lines, QList<QByteArray>{"ok"});
  result = splitter.feed("0123456789ABC\nx\n");
  // Here the over-long line and its end arrive in one chunk, which must give the same result as
  // the split one.
  EXPECT_EQ(result.droppedLines, 1);
  EXPECT_EQ(result.lines, QList<QByteArray>{"x"});
}

struct MessageCase {
  const char* name;
  QByteArray line;
  // As the rows use it: 0 Hello, 1 Page, 2 Update, 3 Error, 4 Busy, 6 Dialog, 7 Close, 8
  // ProgramError; 5 is the window message. Reordering the variant's alternatives means renumbering
  // the rows.
  int kind;  // index in ServerMessage
  QString detail;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ServerMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ServerMessageTest, IsParsedWithItsDetail) {
  const MessageCase& c = GetParam();
  const ServerMessage message = parseServerMessage(c.line);
  // After this at most one of the blocks below applies. The window message has none, so its row
  // checks the kind alone.
  ASSERT_EQ(int(message.index()), c.kind);
  if (auto* hello = std::get_if<Hello>(&message)) {
    EXPECT_EQ(QString::number(hello->version), c.detail);
  }
  if (auto* page = std::get_if<Page>(&message)) {
    // A missing title is compared as an empty text, so this check does not tell the two apart.
    EXPECT_EQ(page->title.value_or(QString()), c.detail);
  }
  if (auto* update = std::get_if<Update>(&message)) {
    EXPECT_EQ(update->id, c.detail);
  }
  if (auto* error = std::get_if<Error>(&message)) {
    // Only a part is looked for, so the rest of the error's wording can change without touching
    // the rows.
    EXPECT_TRUE(error->text.contains(c.detail)) << error->text.toStdString();
  }
  if (auto* dialog = std::get_if<Dialog>(&message)) {
    EXPECT_EQ(dialog->id, c.detail);
  }
  if (auto* close = std::get_if<Close>(&message)) {
    EXPECT_EQ(close->allow ? QStringLiteral("true") : QStringLiteral("false"), c.detail);
  }
  if (auto* busy = std::get_if<Busy>(&message)) {
    EXPECT_TRUE(busy->text.contains(c.detail)) << busy->text.toStdString();
  }
  if (auto* fault = std::get_if<ProgramError>(&message)) {
    EXPECT_EQ(fault->text, c.detail);
  }
}

// Error is the parser's own verdict on a bad line, while ProgramError is a well-formed message of
// type "error" sent by the program. A hello with version 7 still parses, so judging the version is
// left to the caller. A missing "allow" means true, but a number in its place is refused and not
// converted.
INSTANTIATE_TEST_SUITE_P(
    Lines, ServerMessageTest,
    ::testing::Values(
        MessageCase{"Hello", R"({"type":"hello","version":1})", 0, "1"},
        MessageCase{"HelloFromTheFuture", R"({"type":"hello","version":7})", 0, "7"},
        MessageCase{"Page", R"({"type":"page","title":"To-do","root":{"type":"text"}})", 1,
                    "To-do"},
        MessageCase{"PageWithoutTitle", R"({"type":"page","root":{"type":"column"}})", 1, ""},
        MessageCase{"Update", R"({"type":"update","id":"n","props":{"value":"2"}})", 2, "n"},
        MessageCase{"NotJson", "{type: page}", 3, "Not valid JSON"},
        MessageCase{"Truncated", R"({"type":"page","ro)", 3, "Not valid JSON"},
        MessageCase{"Array", "[1,2]", 3, "JSON object"},
        MessageCase{"NoType", R"({"root":{}})", 3, "\"type\""},
        MessageCase{"UnknownType", R"({"type":"dance"})", 3, "Unknown message type \"dance\""},
        MessageCase{"HelloWithoutVersion", R"({"type":"hello"})", 3, "version"},
        MessageCase{"HelloWithTextVersion", R"({"type":"hello","version":"1"})", 3, "version"},
        MessageCase{"PageWithoutRoot", R"({"type":"page"})", 3, "root"},
        MessageCase{"PageWithBadTitle", R"({"type":"page","title":3,"root":{}})", 3, "title"},
        MessageCase{"UpdateWithoutId", R"({"type":"update","props":{}})", 3, "id"},
        MessageCase{"UpdateWithEmptyId", R"({"type":"update","id":"","props":{}})", 3, "id"},
        MessageCase{"UpdateWithoutProps", R"({"type":"update","id":"a"})", 3, "props"},
        MessageCase{"EmptyLine", "", 3, "JSON"},
        MessageCase{"Window", R"({"type":"window","title":"Library"})", 5, ""},
        MessageCase{"Dialog", R"({"type":"dialog","id":"d","kind":"confirm"})", 6, "d"},
        MessageCase{"DialogOfUnknownKind", R"({"type":"dialog","id":"d","kind":"colour"})", 3,
                    "kind"},
        MessageCase{"DialogWithoutId", R"({"type":"dialog","kind":"message"})", 3, "id"},
        MessageCase{"Close", R"({"type":"close","allow":false})", 7, "false"},
        MessageCase{"CloseByDefaultAllowed", R"({"type":"close"})", 7, "true"},
        MessageCase{"CloseWithBadAllow", R"({"type":"close","allow":1})", 3, "allow"},
        MessageCase{"Busy", R"({"type":"busy","text":"Shown elsewhere."})", 4, "Shown elsewhere."},
        MessageCase{"BusyWithoutText", R"({"type":"busy"})", 4, "Another window"},
        MessageCase{"ProgramError", R"({"type":"error","text":"ValueError: bad"})", 8,
                    "ValueError: bad"},
        MessageCase{"ProgramErrorWithoutText", R"({"type":"error"})", 3, "text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtocolTest, ClientMessages) {
  // Comparing exact bytes works because QJsonObject writes its keys in sorted order, which is also
  // why "dark" comes before "type" in the next line.
  EXPECT_EQ(helloLine(), QByteArray(R"({"type":"hello","version":2})"));
  EXPECT_EQ(themeLine(true), QByteArray(R"({"dark":true,"type":"theme"})"));
  // Parsed back instead of compared as text, to show that the quotes inside the value survive the
  // escaping.
  const auto event =
      QJsonDocument::fromJson(eventLine("new", "submit", QStringLiteral("Milk \"2\""))).object();
  EXPECT_EQ(event.value("type").toString(), QStringLiteral("event"));
  EXPECT_EQ(event.value("id").toString(), QStringLiteral("new"));
  EXPECT_EQ(event.value("event").toString(), QStringLiteral("submit"));
  EXPECT_EQ(event.value("value").toString(), QStringLiteral("Milk \"2\""));
  // An undefined value leaves the key out altogether, where null would still write it.
  EXPECT_FALSE(eventLine("add", "click", QJsonValue::Undefined).contains("value"));
  // A line end closes a message, so one inside the JSON would split it in two for the reader.
  EXPECT_FALSE(eventLine("x", "change", true).contains('\n'));
}

TEST(ProtocolTest, AssetPaths) {
  QTemporaryDir temp;
  QDir(temp.path()).mkpath("assets/icons");
  QFile(temp.filePath("assets/icons/logo.png")).open(QIODevice::WriteOnly);
  QFile(temp.filePath("secret.txt")).open(QIODevice::WriteOnly);
  // By its name the link lies inside the assets folder, but it points to a file next to that
  // folder. Only a check that follows links can tell.
  QFile::link(temp.filePath("secret.txt"), temp.filePath("assets/link.png"));
  const std::optional<QString> assets = temp.filePath("assets");

  const AssetLookup found = resolveAssetPath(assets, "icons/logo.png");
  EXPECT_TRUE(found.problem.isEmpty()) << found.problem.toStdString();
  EXPECT_EQ(QFileInfo(found.path).fileName(), QStringLiteral("logo.png"));
  // Dots in a path are no reason to refuse it as long as the result stays inside the folder.
  EXPECT_TRUE(resolveAssetPath(assets, "icons/../icons/logo.png").problem.isEmpty());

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
    // A refusal must leave the path empty, so that a caller cannot use it by mistake.
    EXPECT_TRUE(lookup.path.isEmpty() && lookup.problem.contains(c.problem))
        << c.source << ": " << lookup.problem.toStdString();
  }
  // An absolute path is refused even though the file exists, and with another text than a relative
  // path that leads out.
  EXPECT_TRUE(resolveAssetPath(assets, temp.filePath("secret.txt"))
                  .problem.contains("inside the assets folder"));
  EXPECT_TRUE(
      resolveAssetPath(std::nullopt, "icons/logo.png").problem.contains("No assets folder"));
}

}  // namespace
