// The UI client view against a stand-in program server: connecting and
// retrying, the page and its updates, events back, reconnecting, and bad
// input from the program.
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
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
#include <QVBoxLayout>

#include <memory>

#include "ui/client/control_tree.h"
#include "ui/client/named_colors.h"
#include "ui/client/server_connection.h"
#include "ui/client/text_block.h"
#include "ui/client/ui_client_view.h"
#include "ui/client/ui_protocol.h"
#include "ui/client/window_bridge.h"
#include "ui/screens/color_scheme.h"
#include "ui_test_registry.h"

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
    // A socket file left at this path would make listen() fail with the address in use.
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    return server_->listen(path_);
  }
  void stop() {
    if (client_) {
      // Drops the connection at once, without waiting for unsent data, so the view sees a program
      // that vanished.
      client_->abort();
    }
    // The socket is a child of the server and is deleted with it on the next line, so the pointer
    // is cleared first.
    client_ = nullptr;
    server_.reset();
    QFile::remove(path_);
  }
  // Waits in the event loop, where the view makes its attempts.
  bool waitForClient(int timeout = kTimeout) {
    QDeadlineTimer deadline(timeout);
    while (!server_->hasPendingConnections() && !deadline.hasExpired()) {
      QTest::qWait(10);
    }
    // Null when the time ran out with nobody waiting, which turns the result into false. Only
    // after a true result may send() and nextLine() be called, as both use the pointer unchecked.
    client_ = server_->nextPendingConnection();
    return client_ != nullptr;
  }
  void send(const QByteArray& line) {
    client_->write(line + '\n');
    // Hands the line to the system now rather than on the next event loop pass; a stop() straight
    // after send() would otherwise discard it.
    client_->flush();
  }
  // The next line from the view, or empty on time-out.
  QByteArray nextLine() {
    QDeadlineTimer deadline(kTimeout);
    while (!client_->canReadLine() && !deadline.hasExpired()) {
      QTest::qWait(10);
    }
    // A partial line at the deadline also gives an empty result. Trimming removes the newline, so
    // callers compare bare JSON.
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

}  // namespace

// QTest runs each private slot as a test, with init() before and cleanup() after it. A fresh
// directory each time lets two tests use the same socket name, as with orvel_8.sock, without
// meeting.
class UiClientViewTest : public QObject {
  Q_OBJECT
 private slots:
  // The view resolves a relative socket path against the current directory.
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    previous_ = QDir::currentPath();
    QDir::setCurrent(home_->path());
  }
  void cleanup() {
    // The process must leave the directory before it is deleted; otherwise its current directory
    // would no longer exist, or the removal could be refused.
    QDir::setCurrent(previous_);
    home_.reset();
  }

  void connectsOnceTheServerAppears() {
    UiClientView view(optionsFor("orvel_1.sock"));
    view.show();
    QTest::qWait(300);  // several attempts find no server
    // A program that has not started yet counts as waiting, not as a fault, so the problem text
    // stays empty.
    QVERIFY(!view.connection()->isConnected());
    QVERIFY(view.problemText().isEmpty());

    StandInServer server(home_->filePath("orvel_1.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    QCOMPARE(server.nextLine(), kViewHello);
    server.send(kHello);
    server.send(kPage);
    QTRY_VERIFY_WITH_TIMEOUT(view.page(), kTimeout);
    QCOMPARE(view.windowTitle(), QStringLiteral("Counter"));

    // A click goes back as an event; the program's update comes through.
    auto* button = qobject_cast<QPushButton*>(view.controls()->find("inc")->widget());
    QTest::mouseClick(button, Qt::LeftButton);
    // This program said version 1 and gets no theme line, so the click is the very next line.
    // After a version 2 hello the theme would come first.
    QCOMPARE(server.nextLine(), QByteArray(R"({"event":"click","id":"inc","type":"event"})"));
    server.send(R"({"type":"update","id":"count","props":{"value":"1"}})");
    // Reading the text as a named property keeps the test independent of the widget class behind
    // the control.
    QTRY_COMPARE_WITH_TIMEOUT(view.controls()->find("count")->widget()->property("text").toString(),
                              QStringLiteral("1"), kTimeout);
    QVERIFY(view.problemText().isEmpty());
  }

  void startupScreenShowsItsMessageUntilThePageComes() {
    UiClientOptions options = optionsFor("orvel_5.sock");
    options.showStartupScreen = true;
    options.startupMessage = QString::fromUtf8("Getting things ready\u2026");
    UiClientView view(options);
    view.show();
    // Text may sit in a QLabel or a TextBlock, so both are collected. Hidden widgets are skipped,
    // which is why the view has to be shown first.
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
    QVERIFY(visibleTexts().contains(options.startupMessage));

    StandInServer server(home_->filePath("orvel_5.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    // No hello is sent before the page; the view accepts it all the same.
    server.send(kPage);
    QTRY_VERIFY_WITH_TIMEOUT(view.page(), kTimeout);
    QVERIFY(!visibleTexts().contains(options.startupMessage));
    // "0" is the starting value of the "count" control, which shows that the page took the place
    // of the message.
    QVERIFY(visibleTexts().contains("0"));
  }

  void reconnectsWhenTheServerComesBack() {
    UiClientView view(optionsFor("orvel_2.sock"));
    StandInServer server(home_->filePath("orvel_2.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    QCOMPARE(server.nextLine(), kViewHello);
    server.send(kPage);
    QTRY_VERIFY_WITH_TIMEOUT(view.page(), kTimeout);

    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!view.connectionNotice().isEmpty(), kTimeout);
    QVERIFY(view.connectionNotice().contains("Reconnecting"));
    QVERIFY(!view.page()->isEnabled());  // the old page stays, greyed out

    // Leaves time for attempts that find no server, so the return is tested after failures and not
    // just after the first try.
    QTest::qWait(200);
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    // A new connection starts from the beginning, with the view greeting again.
    QCOMPARE(server.nextLine(), kViewHello);
    server.send(kPage);
    // The old page never went away, so waiting for page() would succeed at once. The notice
    // disappearing is the sign that the new page arrived.
    QTRY_VERIFY_WITH_TIMEOUT(view.connectionNotice().isEmpty(), kTimeout);
    QVERIFY(view.page()->isEnabled());
  }

  void badMessagesAreShownAndTheViewGoesOn() {
    UiClientView view(optionsFor("orvel_3.sock"));
    StandInServer server(home_->filePath("orvel_3.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    // Each expected text differs from the others, so a match cannot come from the message before
    // it. The four cover broken JSON, an unknown message type, an unknown id and an unknown
    // control type.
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
      QTRY_VERIFY2_WITH_TIMEOUT(view.problemText().contains(c.shown),
                                qPrintable(view.problemText()), kTimeout);
    }
    server.send(kPage);
    // Finding "inc" proves that the connection outlived all four bad lines and that a good page
    // still builds.
    QTRY_VERIFY_WITH_TIMEOUT(view.controls()->find("inc"), kTimeout);
  }

  void anotherProtocolVersionIsRefused() {
    UiClientView view(optionsFor("orvel_4.sock"));
    StandInServer server(home_->filePath("orvel_4.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    server.send(R"({"type":"hello","version":3})");
    server.send(kPage);
    QTRY_VERIFY_WITH_TIMEOUT(view.problemText().contains("version 3"), kTimeout);
    // The page was sent right behind the hello. Without this pause the next check could pass
    // merely because the page had not been handled yet.
    QTest::qWait(100);
    QVERIFY(!view.page());
  }

  // A second view on a program's page is told it is shown elsewhere and
  // stops trying, rather than taking the connection back and forth.
  void aBusyProgramStopsTheRetries() {
    UiClientView view(optionsFor("orvel_6.sock"));
    StandInServer server(home_->filePath("orvel_6.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    server.send(R"({"type":"busy","text":"Another window is already showing this app."})");
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(view.connectionNotice().contains("Another window"), kTimeout);
    // Listening again gives a retry something to reach, so the silence that follows means that
    // none was made.
    QVERIFY(server.listen());
    // Here the wait is meant to run out: one second without a connection attempt.
    QVERIFY(!server.waitForClient(1000));
    QVERIFY(!view.connection()->isConnected());
  }

  // A version-2 program sets up the window, hears about the theme and
  // about the user's menu choices.
  void windowSettingsMenusAndTheme() {
    UiClientView view(optionsFor("orvel_7.sock"));
    view.show();
    StandInServer server(home_->filePath("orvel_7.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    QCOMPARE(server.nextLine(), kViewHello);
    server.send(R"({"type":"hello","version":2})");
    // Taken from the view's own palette, so the test holds on a light desktop and on a dark one.
    const bool dark = isDarkPalette(view.palette());
    QCOMPARE(server.nextLine(), ui_protocol::themeLine(dark));
    server.send(R"({"type":"window","title":"Library","min_width":500,"min_height":300,"menu":[)"
                R"({"title":"File","items":[{"id":"open","text":"Open","shortcut":"Ctrl+O"},)"
                R"({"separator":true},{"id":"quit","text":"Quit","shortcut":"Ctrl+Q"}]}]})");
    QTRY_COMPARE_WITH_TIMEOUT(view.windowTitle(), QStringLiteral("Library"), kTimeout);
    QCOMPARE(view.minimumSize(), QSize(500, 300));
    auto* menuBar = view.findChild<QMenuBar*>();
    QVERIFY(menuBar && menuBar->isVisible());
    const QList<QAction*> items = menuBar->actions().first()->menu()->actions();
    // The separator is an action too: Open, separator, Quit make three.
    QCOMPARE(items.size(), 3);
    items.first()->trigger();
    // A menu choice carries a value, false for this item, while the button's click event has none.
    QCOMPARE(server.nextLine(),
             QByteArray(R"({"event":"click","id":"open","type":"event","value":false})"));

    // A darker palette is reported once.
    QPalette palette = view.palette();
    // Picks the opposite of the starting theme, white if it was dark and near black if it was
    // light, so that a change is certain.
    palette.setColor(QPalette::Window, dark ? Qt::white : QColor(20, 20, 20));
    view.setPalette(palette);
    QCOMPARE(server.nextLine(), ui_protocol::themeLine(!dark));
  }

  // Window sizes the screen cannot hold, or that leave a sliver, are
  // brought into range and the author is told; a fault the program reports
  // is named in the same strip.
  void windowSizesAreCheckedAndProgramFaultsShown() {
    UiClientView view(optionsFor("orvel_8.sock"));
    view.show();
    StandInServer server(home_->filePath("orvel_8.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    QCOMPARE(server.nextLine(), kViewHello);
    server.send(R"({"type":"hello","version":2})");
    server.nextLine();  // the theme
    // The upper limit depends on the machine running the test, so it is read and not written down
    // as a number.
    const QSize screen = view.screen()->availableGeometry().size();
    // One value is too small and one too large: -5 is raised to the minimum of 100 and 5000 is cut
    // to the available screen height. Both complaints must appear in the same problem text.
    server.send(R"({"type":"window","width":-5,"height":5000})");
    QTRY_VERIFY_WITH_TIMEOUT(!view.problemText().isEmpty(), kTimeout);
    // The width may be held above 100 by the view's own least size.
    QCOMPARE(view.height(), screen.height());
    QVERIFY(view.width() >= 100 && view.width() < 300);
    QVERIFY2(view.problemText().contains("width -5 is below 100 pixels"),
             qPrintable(view.problemText()));
    QVERIFY2(view.problemText().contains("height 5000 is larger than the screen"),
             qPrintable(view.problemText()));

    server.send(R"({"type":"window","width":420,"height":260})");
    // Sizes within range are applied exactly.
    QTRY_COMPARE_WITH_TIMEOUT(view.size(), QSize(420, 260), kTimeout);

    server.send(R"({"type":"error","text":"ValueError: no such row"})");
    // An exact match, unlike the contains() checks above, so nothing of the earlier size
    // complaints may remain.
    QTRY_COMPARE_WITH_TIMEOUT(view.problemText(), QStringLiteral("ValueError: no such row"),
                              kTimeout);
  }

  // The colour scheme the user chose is what the program hears, whatever
  // the desktop's palette: dark, and light again after a switch.
  void theChosenColorSchemeIsTheProgramsTheme() {
    // applyColorScheme() acts on the whole application, which later tests share, so style and
    // palette are kept for putting back.
    const QString previousStyleName = QApplication::style()->name();
    const QPalette previous = QApplication::palette();
    applyColorScheme(ColorScheme::kDark);
    UiClientView view(optionsFor("orvel_12.sock"));
    view.show();
    StandInServer server(home_->filePath("orvel_12.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    QCOMPARE(server.nextLine(), kViewHello);
    server.send(R"({"type":"hello","version":2})");
    const QByteArray dark = server.nextLine();
    applyColorScheme(ColorScheme::kLight);
    const QByteArray light = server.nextLine();
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once.
    QApplication::setStyle(previousStyleName);
    QApplication::setPalette(previous);
    QCOMPARE(dark, ui_protocol::themeLine(true));
    QCOMPARE(light, ui_protocol::themeLine(false));
  }

  // With close confirmation the window waits for the program: a veto keeps
  // it, an allow closes it, and silence closes it after the time limit.
  void closingAsksTheProgram() {
    QWidget window;
    // As in the launcher, the view is made inside a parent that goes into
    // the window afterwards.
    auto* holder = new QWidget;
    // Never deleted by hand: the layouts give the view to holder and holder to the window, which
    // destroys both when the test ends.
    auto* view = new UiClientView(optionsFor("orvel_8.sock"));
    (new QVBoxLayout(holder))->addWidget(view);
    (new QVBoxLayout(&window))->addWidget(holder);
    window.show();
    StandInServer server(home_->filePath("orvel_8.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    server.nextLine();
    server.send(R"({"type":"hello","version":2})");
    server.nextLine();  // the theme
    server.send(R"({"type":"window","confirm_close":true})");
    // Asking for confirmation changes nothing the test could wait on, so the message simply gets a
    // moment to be handled.
    QTest::qWait(50);
    const QByteArray request = R"({"event":"close","id":"window","type":"event"})";

    window.close();
    QCOMPARE(server.nextLine(), request);
    // The close was held back: the window stays up while the question is open.
    QVERIFY(window.isVisible());
    server.send(R"({"type":"close","allow":false})");
    // The window is visible both before and after a veto, so only the pending flag shows that the
    // answer arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!view->windowBridge()->closePending(), kTimeout);
    QVERIFY(window.isVisible());

    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);  // the default quit key
    QCOMPARE(server.nextLine(), request);
    // Leaving out "allow" counts as consent.
    server.send(R"({"type":"close"})");
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kTimeout);

    window.show();
    window.close();
    QCOMPARE(server.nextLine(), request);
    QVERIFY(window.isVisible());
    // No answer is sent this time, so the wait must cover the view's own limit with the usual
    // margin on top.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), WindowBridge::kCloseAnswerTime + kTimeout);
  }

  // Dialogs do not block; their answers come back as events.
  void dialogsAnswerWithEvents() {
    UiClientView view(optionsFor("orvel_9.sock"));
    view.show();
    StandInServer server(home_->filePath("orvel_9.sock"));
    QVERIFY(server.listen());
    QVERIFY(server.waitForClient());
    server.nextLine();
    server.send(R"({"type":"dialog","id":"d1","kind":"confirm","text":"Rewrite the file?",)"
                R"("ok":"Rewrite"})");
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = view.findChild<QMessageBox*>()) != nullptr, kTimeout);
    QCOMPARE(box->text(), QStringLiteral("Rewrite the file?"));
    const QList<QAbstractButton*> buttons = box->buttons();
    // Found by its label, which also checks that the "ok" text from the message reached the
    // button.
    auto rewrite = std::find_if(buttons.begin(), buttons.end(), [](QAbstractButton* button) {
      return button->text() == "Rewrite";
    });
    QVERIFY(rewrite != buttons.end());
    (*rewrite)->click();
    QCOMPARE(server.nextLine(),
             QByteArray(R"({"event":"answer","id":"d1","type":"event","value":true})"));

    // The file has to exist, since a dialog for opening files does not accept a missing one.
    QFile chosen(home_->filePath("song.wav"));
    QVERIFY(chosen.open(QIODevice::WriteOnly));
    chosen.close();
    server.send(QStringLiteral(R"({"type":"dialog","id":"d2","kind":"open_file","folder":"%1"})")
                    .arg(home_->path())
                    .toUtf8());
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = view.findChild<QFileDialog*>()) != nullptr, kTimeout);
    dialog->selectFile(chosen.fileName());
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's version still runs.
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    // Parsed rather than compared as bytes, because the answer contains a path that differs on
    // each run.
    const QJsonObject answer = QJsonDocument::fromJson(server.nextLine()).object();
    QCOMPARE(answer.value("id").toString(), QStringLiteral("d2"));
    QCOMPARE(answer.value("value").toString(), chosen.fileName());

    server.send(R"({"type":"dialog","id":"d3","kind":"choose_folder"})");
    // The dialog from d2 may still be a child of the view, already hidden, so visibility tells the
    // new one apart.
    QTRY_VERIFY_WITH_TIMEOUT(
        (dialog = view.findChild<QFileDialog*>()) != nullptr && dialog->isVisible(), kTimeout);
    dialog->reject();
    // Cancelling still answers, with null, so the program is not left waiting.
    QCOMPARE(server.nextLine(),
             QByteArray(R"({"event":"answer","id":"d3","type":"event","value":null})"));
  }

  void connectsOverTcpInDeveloperMode() {
    QTcpServer server;
    // No port is given, so the system picks a free one, and the view's address is built from it.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    UiClientView view(optionsFor(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kTimeout);
    // Declared after the server and therefore destroyed before it; the socket leaves its parent's
    // children then and is not deleted twice.
    std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
    QTRY_VERIFY_WITH_TIMEOUT(client->canReadLine(), kTimeout);
    QCOMPARE(client->readLine().trimmed(), kViewHello);
    client->write(kPage + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(view.page(), kTimeout);
  }

  // Supplies the rows for the function of the same name without _data, which runs once for each.
  void unusableAddressesAreShown_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("scheme") << "http://localhost:8550"
                            << "Unsupported page address";
    // 205 characters, while a Unix socket address has room for only about a hundred.
    QTest::newRow("path too long") << QString(200, 'x') + ".sock"
                                   << "too long";
  }
  void unusableAddressesAreShown() {
    QFETCH(QString, address);
    QFETCH(QString, shown);
    UiClientView view(optionsFor(address));
    // No server is started: the address alone is enough to raise the problem.
    QTRY_VERIFY2_WITH_TIMEOUT(view.problemText().contains(shown), qPrintable(view.problemText()),
                              kTimeout);
  }

 private:
  std::unique_ptr<QTemporaryDir> home_;
  QString previous_;
};
UI_TEST_CLASS(UiClientViewTest);

#include "ui_client_view_test.moc"
