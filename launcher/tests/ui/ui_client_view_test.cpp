// The UI client view against a stand-in program server: connecting and
// retrying, the page and its updates, events back, reconnecting, and bad
// input from the program.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <QVBoxLayout>

#include <memory>

#include "qt_printers.h"
#include "ui/client/control_tree.h"
#include "ui/client/named_colors.h"
#include "ui/client/server_connection.h"
#include "ui/client/text_block.h"
#include "ui/client/ui_client_view.h"
#include "ui/client/ui_protocol.h"
#include "ui/client/window_bridge.h"
#include "ui/screens/color_scheme.h"
#include "wait_for.h"

namespace {

// Plays the program's end of a line-based JSON protocol inside the test process and checks what
// the view shows and sends back. Both ends share one thread, so a wait has to spin the event loop;
// blocking would stop the view as well. The usual order is view, listen(), waitForClient(), then
// nextLine() to take the view's hello, because lines are read strictly in the order they were
// sent. Sockets are created in a temporary directory that is also the current directory while a
// test runs.
constexpr int kTimeout = 5000;

// The program's side of the protocol, one client at a time.
class StandInServer {
 public:
  // Takes the full path, while the view is given the bare file name; both meet because init()
  // makes the temporary directory current.
  explicit StandInServer(QString path) : path_(std::move(path)) {}

  bool listen() {
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    return server_->listen(path_);
  }
  void stop() {
    if (client_) {
      client_->abort();
    }
    client_ = nullptr;
    server_.reset();
    QFile::remove(path_);
  }
  // Listens and waits for the view to connect; true once it has.
  bool serve() { return listen() && waitForClient(); }
  // The view's hello, answered as a version-2 program (the view reports its
  // theme next).
  QByteArray answerHelloAsVersion2() {
    const QByteArray hello = nextLine();
    send(R"({"type":"hello","version":2})");
    return hello;
  }
  // Waits in the event loop, where the view makes its attempts.
  bool waitForClient(int timeout = kTimeout) {
    QDeadlineTimer deadline(timeout);
    while (!server_->hasPendingConnections() && !deadline.hasExpired()) {
      QTest::qWait(10);
    }
    client_ = server_->nextPendingConnection();
    return client_ != nullptr;
  }
  void send(const QByteArray& line) {
    client_->write(line + '\n');
    client_->flush();
  }
  // The next line from the view, or empty on time-out.
  QByteArray nextLine() {
    QDeadlineTimer deadline(kTimeout);
    while (!client_->canReadLine() && !deadline.hasExpired()) {
      QTest::qWait(10);
    }
    return client_->canReadLine() ? client_->readLine().trimmed() : QByteArray();
  }

 private:
  QString path_;
  std::unique_ptr<QLocalServer> server_;
  QLocalSocket* client_ = nullptr;
};

// A version-1 program's hello; the view speaks version 2 and shows both.
const QByteArray kHello = R"({"type":"hello","version":1})";
// Compared byte for byte, so key order and spacing count here and in the expected events below.
const QByteArray kViewHello = R"({"type":"hello","version":2})";
// The ids "count" and "inc" and the title "Counter" are what the tests look for once this page is
// up.
const QByteArray kPage =
    R"({"type":"page","title":"Counter","root":{"type":"row","children":[)"
    R"({"type":"text","id":"count","value":"0"},{"type":"button","id":"inc","text":"+1"}]}})";

UiClientOptions optionsFor(const QString& address) {
  UiClientOptions options;
  options.pageAddress = address;
  return options;
}

// Each test runs in a temporary folder of its own: the view resolves a
// relative socket path against the current directory.
class UiClientViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<QTemporaryDir>();
    previous_ = QDir::currentPath();
    QDir::setCurrent(home_->path());
  }
  void TearDown() override {
    QDir::setCurrent(previous_);
    home_.reset();
  }

  std::unique_ptr<QTemporaryDir> home_;
  QString previous_;
};

TEST_F(UiClientViewTest, ConnectsOnceTheServerAppears) {
  UiClientView view(optionsFor("orvel_1.sock"));
  view.show();
  QTest::qWait(300);  // several attempts find no server
  EXPECT_FALSE(view.connection()->isConnected());
  EXPECT_TRUE(view.problemText().isEmpty());

  StandInServer server(home_->filePath("orvel_1.sock"));
  ASSERT_TRUE(server.serve());
  EXPECT_EQ(server.nextLine(), kViewHello);
  server.send(kHello);
  server.send(kPage);
  ASSERT_TRUE(runEventsUntil([&] { return view.page(); }, kTimeout));
  EXPECT_EQ(view.windowTitle(), QStringLiteral("Counter"));

  // A click goes back as an event; the program's update comes through.
  auto* button = qobject_cast<QPushButton*>(view.controls()->find("inc")->widget());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(server.nextLine(), QByteArray(R"({"event":"click","id":"inc","type":"event"})"));
  server.send(R"({"type":"update","id":"count","props":{"value":"1"}})");
  EXPECT_EVENTUALLY_EQ(view.controls()->find("count")->widget()->property("text").toString(),
                       QStringLiteral("1"));
  EXPECT_TRUE(view.problemText().isEmpty());
}

TEST_F(UiClientViewTest, StartupScreenShowsItsMessageUntilThePageComes) {
  UiClientOptions options = optionsFor("orvel_5.sock");
  options.showStartupScreen = true;
  options.startupMessage = QString::fromUtf8("Getting things ready\u2026");
  UiClientView view(options);
  view.show();
  auto visibleTexts = [&view] {
    QStringList texts;
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) {
        texts << label->text();
      }
    }
    for (TextBlock* text : view.findChildren<TextBlock*>()) {
      if (text->isVisible() && !text->text().isEmpty()) {
        texts << text->text();
      }
    }
    return texts;
  };
  EXPECT_TRUE(visibleTexts().contains(options.startupMessage));

  StandInServer server(home_->filePath("orvel_5.sock"));
  ASSERT_TRUE(server.serve());
  server.send(kPage);
  ASSERT_TRUE(runEventsUntil([&] { return view.page(); }, kTimeout));
  EXPECT_FALSE(visibleTexts().contains(options.startupMessage));
  EXPECT_TRUE(visibleTexts().contains("0"));
}

TEST_F(UiClientViewTest, ReconnectsWhenTheServerComesBack) {
  UiClientView view(optionsFor("orvel_2.sock"));
  StandInServer server(home_->filePath("orvel_2.sock"));
  ASSERT_TRUE(server.serve());
  EXPECT_EQ(server.nextLine(), kViewHello);
  server.send(kPage);
  ASSERT_TRUE(runEventsUntil([&] { return view.page(); }, kTimeout));

  server.stop();
  ASSERT_TRUE(runEventsUntil([&] { return !view.connectionNotice().isEmpty(); }, kTimeout));
  EXPECT_TRUE(view.connectionNotice().contains("Reconnecting"));
  EXPECT_FALSE(view.page()->isEnabled());  // the old page stays, greyed out

  QTest::qWait(200);
  ASSERT_TRUE(server.serve());
  EXPECT_EQ(server.nextLine(), kViewHello);
  server.send(kPage);
  ASSERT_TRUE(runEventsUntil([&] { return view.connectionNotice().isEmpty(); }, kTimeout));
  EXPECT_TRUE(view.page()->isEnabled());
}

TEST_F(UiClientViewTest, BadMessagesAreShownAndTheViewGoesOn) {
  UiClientView view(optionsFor("orvel_3.sock"));
  StandInServer server(home_->filePath("orvel_3.sock"));
  ASSERT_TRUE(server.serve());
  const struct {
    QByteArray line;
    const char* shown;
  } cases[] = {
      {"this is not json", "Not valid JSON"},
      {R"({"type":"explode"})", "Unknown message type \"explode\""},
      {R"({"type":"update","id":"ghost","props":{"value":"x"}})", "\"ghost\""},
      {R"({"type":"page","root":{"type":"warp-drive"}})", "Unknown control type \"warp-drive\""},
  };
  for (const auto& c : cases) {
    server.send(c.line);
    ASSERT_TRUE(runEventsUntil([&] { return view.problemText().contains(c.shown); }, kTimeout))
        << view.problemText().toStdString();
  }
  server.send(kPage);
  ASSERT_TRUE(runEventsUntil([&] { return view.controls()->find("inc"); }, kTimeout));
}

TEST_F(UiClientViewTest, AnotherProtocolVersionIsRefused) {
  UiClientView view(optionsFor("orvel_4.sock"));
  StandInServer server(home_->filePath("orvel_4.sock"));
  ASSERT_TRUE(server.serve());
  server.send(R"({"type":"hello","version":3})");
  server.send(kPage);
  ASSERT_TRUE(runEventsUntil([&] { return view.problemText().contains("version 3"); }, kTimeout));
  QTest::qWait(100);
  EXPECT_FALSE(view.page());
}

// A second view on a program's page is told it is shown elsewhere and
// stops trying, rather than taking the connection back and forth.
TEST_F(UiClientViewTest, ABusyProgramStopsTheRetries) {
  UiClientView view(optionsFor("orvel_6.sock"));
  StandInServer server(home_->filePath("orvel_6.sock"));
  ASSERT_TRUE(server.serve());
  server.send(R"({"type":"busy","text":"Another window is already showing this app."})");
  server.stop();
  ASSERT_TRUE(
      runEventsUntil([&] { return view.connectionNotice().contains("Another window"); }, kTimeout));
  ASSERT_TRUE(server.listen());
  EXPECT_FALSE(server.waitForClient(1000));
  EXPECT_FALSE(view.connection()->isConnected());
}

// A version-2 program sets up the window, hears about the theme and
// about the user's menu choices.
TEST_F(UiClientViewTest, WindowSettingsMenusAndTheme) {
  UiClientView view(optionsFor("orvel_7.sock"));
  view.show();
  StandInServer server(home_->filePath("orvel_7.sock"));
  ASSERT_TRUE(server.serve());
  EXPECT_EQ(server.answerHelloAsVersion2(), kViewHello);
  const bool dark = isDarkPalette(view.palette());
  EXPECT_EQ(server.nextLine(), ui_protocol::themeLine(dark));
  server.send(R"({"type":"window","title":"Library","min_width":500,"min_height":300,"menu":[)"
              R"({"title":"File","items":[{"id":"open","text":"Open","shortcut":"Ctrl+O"},)"
              R"({"separator":true},{"id":"quit","text":"Quit","shortcut":"Ctrl+Q"}]}]})");
  EXPECT_EVENTUALLY_EQ(view.windowTitle(), QStringLiteral("Library"));
  EXPECT_EQ(view.minimumSize(), QSize(500, 300));
  auto* menuBar = view.findChild<QMenuBar*>();
  ASSERT_TRUE(menuBar && menuBar->isVisible());
  const QList<QAction*> items = menuBar->actions().first()->menu()->actions();
  ASSERT_EQ(items.size(), 3);
  items.first()->trigger();
  EXPECT_EQ(server.nextLine(),
            QByteArray(R"({"event":"click","id":"open","type":"event","value":false})"));

  // A darker palette is reported once.
  QPalette palette = view.palette();
  palette.setColor(QPalette::Window, dark ? Qt::white : QColor(20, 20, 20));
  view.setPalette(palette);
  EXPECT_EQ(server.nextLine(), ui_protocol::themeLine(!dark));
}

// Window sizes the screen cannot hold, or that leave a sliver, are
// brought into range and the author is told; a fault the program reports
// is named in the same strip.
TEST_F(UiClientViewTest, WindowSizesAreCheckedAndProgramFaultsShown) {
  UiClientView view(optionsFor("orvel_8.sock"));
  view.show();
  StandInServer server(home_->filePath("orvel_8.sock"));
  ASSERT_TRUE(server.serve());
  EXPECT_EQ(server.answerHelloAsVersion2(), kViewHello);
  server.nextLine();  // the theme
  const QSize screen = view.screen()->availableGeometry().size();
  server.send(R"({"type":"window","width":-5,"height":5000})");
  ASSERT_TRUE(runEventsUntil([&] { return !view.problemText().isEmpty(); }, kTimeout));
  // The width may be held above 100 by the view's own least size.
  EXPECT_EQ(view.height(), screen.height());
  EXPECT_TRUE(view.width() >= 100 && view.width() < 300);
  EXPECT_TRUE(view.problemText().contains("width -5 is below 100 pixels"))
      << view.problemText().toStdString();
  EXPECT_TRUE(view.problemText().contains("height 5000 is larger than the screen"))
      << view.problemText().toStdString();

  server.send(R"({"type":"window","width":420,"height":260})");
  EXPECT_EVENTUALLY_EQ(view.size(), QSize(420, 260));

  server.send(R"({"type":"error","text":"ValueError: no such row"})");
  EXPECT_EVENTUALLY_EQ(view.problemText(), QStringLiteral("ValueError: no such row"));
}

// The colour scheme the user chose is what the program hears, whatever
// the desktop's palette: dark, and light again after a switch.
TEST_F(UiClientViewTest, TheChosenColorSchemeIsTheProgramsTheme) {
  const QString previousStyleName = QApplication::style()->name();
  const QPalette previous = QApplication::palette();
  applyColorScheme(ColorScheme::kDark);
  UiClientView view(optionsFor("orvel_12.sock"));
  view.show();
  StandInServer server(home_->filePath("orvel_12.sock"));
  ASSERT_TRUE(server.serve());
  EXPECT_EQ(server.answerHelloAsVersion2(), kViewHello);
  const QByteArray dark = server.nextLine();
  applyColorScheme(ColorScheme::kLight);
  const QByteArray light = server.nextLine();
  QApplication::setStyle(previousStyleName);
  QApplication::setPalette(previous);
  EXPECT_EQ(dark, ui_protocol::themeLine(true));
  EXPECT_EQ(light, ui_protocol::themeLine(false));
}

// With close confirmation the window waits for the program: a veto keeps
// it, an allow closes it, and silence closes it after the time limit.
TEST_F(UiClientViewTest, ClosingAsksTheProgram) {
  QWidget window;
  // As in the launcher, the view is made inside a parent that goes into
  // the window afterwards.
  auto* holder = new QWidget;
  auto* view = new UiClientView(optionsFor("orvel_8.sock"));
  (new QVBoxLayout(holder))->addWidget(view);
  (new QVBoxLayout(&window))->addWidget(holder);
  window.show();
  StandInServer server(home_->filePath("orvel_8.sock"));
  ASSERT_TRUE(server.serve());
  server.answerHelloAsVersion2();
  server.nextLine();  // the theme
  server.send(R"({"type":"window","confirm_close":true})");
  QTest::qWait(50);
  const QByteArray request = R"({"event":"close","id":"window","type":"event"})";

  window.close();
  EXPECT_EQ(server.nextLine(), request);
  EXPECT_TRUE(window.isVisible());
  server.send(R"({"type":"close","allow":false})");
  ASSERT_TRUE(runEventsUntil([&] { return !view->windowBridge()->closePending(); }, kTimeout));
  EXPECT_TRUE(window.isVisible());

  QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);  // the default quit key
  EXPECT_EQ(server.nextLine(), request);
  server.send(R"({"type":"close"})");
  ASSERT_TRUE(runEventsUntil([&] { return !window.isVisible(); }, kTimeout));

  window.show();
  window.close();
  EXPECT_EQ(server.nextLine(), request);
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(runEventsUntil([&] { return !window.isVisible(); },
                             WindowBridge::kCloseAnswerTime + kTimeout));
}

// Dialogs do not block; their answers come back as events.
TEST_F(UiClientViewTest, DialogsAnswerWithEvents) {
  UiClientView view(optionsFor("orvel_9.sock"));
  view.show();
  StandInServer server(home_->filePath("orvel_9.sock"));
  ASSERT_TRUE(server.serve());
  server.nextLine();
  server.send(R"({"type":"dialog","id":"d1","kind":"confirm","text":"Rewrite the file?",)"
              R"("ok":"Rewrite"})");
  QMessageBox* box = nullptr;
  ASSERT_TRUE(
      runEventsUntil([&] { return (box = view.findChild<QMessageBox*>()) != nullptr; }, kTimeout));
  EXPECT_EQ(box->text(), QStringLiteral("Rewrite the file?"));
  const QList<QAbstractButton*> buttons = box->buttons();
  auto rewrite = std::find_if(buttons.begin(), buttons.end(),
                              [](QAbstractButton* button) { return button->text() == "Rewrite"; });
  ASSERT_TRUE(rewrite != buttons.end());
  (*rewrite)->click();
  EXPECT_EQ(server.nextLine(),
            QByteArray(R"({"event":"answer","id":"d1","type":"event","value":true})"));

  QFile chosen(home_->filePath("song.wav"));
  ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
  chosen.close();
  server.send(QStringLiteral(R"({"type":"dialog","id":"d2","kind":"open_file","folder":"%1"})")
                  .arg(home_->path())
                  .toUtf8());
  // The user types the name into the dialog's name field and opens it.
  QFileDialog* dialog = nullptr;
  QLineEdit* name = nullptr;
  ASSERT_TRUE(runEventsUntil(
      [&] {
        dialog = view.findChild<QFileDialog*>();
        name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return dialog && name && dialog->isAncestorOf(name);
      },
      kTimeout));
  name->setText(QFileInfo(chosen.fileName()).fileName());
  static_cast<QDialog*>(dialog)->accept();  // as the Open button does
  const QJsonObject answer = QJsonDocument::fromJson(server.nextLine()).object();
  EXPECT_EQ(answer.value("id").toString(), QStringLiteral("d2"));
  EXPECT_EQ(answer.value("value").toString(), chosen.fileName());

  server.send(R"({"type":"dialog","id":"d3","kind":"choose_folder"})");
  ASSERT_TRUE(runEventsUntil(
      [&] { return (dialog = view.findChild<QFileDialog*>()) != nullptr && dialog->isVisible(); },
      kTimeout));
  dialog->reject();
  EXPECT_EQ(server.nextLine(),
            QByteArray(R"({"event":"answer","id":"d3","type":"event","value":null})"));
}

TEST_F(UiClientViewTest, ConnectsOverTcpInDeveloperMode) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  UiClientView view(optionsFor(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())));
  ASSERT_TRUE(runEventsUntil([&] { return server.hasPendingConnections(); }, kTimeout));
  std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
  ASSERT_TRUE(runEventsUntil([&] { return client->canReadLine(); }, kTimeout));
  EXPECT_EQ(client->readLine().trimmed(), kViewHello);
  client->write(kPage + '\n');
  ASSERT_TRUE(runEventsUntil([&] { return view.page(); }, kTimeout));
}

struct AddressCase {
  const char* name;
  QString address;
  QString shown;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class UnusableAddressTest : public UiClientViewTest,
                            public ::testing::WithParamInterface<AddressCase> {};

TEST_P(UnusableAddressTest, IsShown) {
  UiClientView view(optionsFor(GetParam().address));
  ASSERT_TRUE(
      runEventsUntil([&] { return view.problemText().contains(GetParam().shown); }, kTimeout))
      << view.problemText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UnusableAddressTest,
    ::testing::Values(AddressCase{"Scheme", "http://localhost:8550", "Unsupported page address"},
                      AddressCase{"PathTooLong", QString(200, 'x') + ".sock", "too long"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
