/*
 * Shows the user interface that a program describes line by line over a server connection.
 * Incoming lines are parsed and dispatched by type: pages and updates go to the control tree,
 * window and dialog requests to the window bridge, while user events from both travel back over
 * the same connection. A stack switches from the startup screen to the page, and three notice bars
 * below it carry connection, launcher and problem texts. Each new connection starts with a hello
 * and fresh version state; a program whose version is refused has its pages and requests ignored
 * until the next connection.
 */
#include "ui/client/ui_client_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <variant>

#include "ui/client/control_tree.h"
#include "ui/client/named_colors.h"
#include "ui/client/open_request.h"
#include "ui/client/server_connection.h"
#include "ui/client/ui_protocol.h"
#include "ui/client/window_bridge.h"
#include "ui/screens/boot_screen.h"

namespace {
// Merges the call operators of several lambdas into one object, so that std::visit picks the
// handler by the type of the message.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
}  // namespace

// The tree is built from options_, so options_ has to be initialised before tree_.
UiClientView::UiClientView(UiClientOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      pageFrame_(new QWidget(this)),
      problemLabel_(new QLabel(this)),
      connectionLabel_(new QLabel(this)),
      launcherNoticeLabel_(new QLabel(this)),
      launcherNoticeButton_(new QToolButton(this)),
      tree_(new ControlTree(options_.assetsFolder, options_.extraControlFactories, this)) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);

  auto* frameLayout = new QVBoxLayout(pageFrame_);
  frameLayout->setContentsMargins(12, 12, 12, 12);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* menuBar = new QMenuBar(this);
  menuBar->hide();  // until the program gives it menus
  column->addWidget(menuBar);
  // Looks connection_ up at the time of the event, since the bridge is given this before the
  // connection exists. Events raised without a connection are dropped.
  auto sendEvent = [this](const QString& id, const QString& event, const QJsonValue& value) {
    if (connection_) {
      connection_->sendLine(ui_protocol::eventLine(id, event, value));
    }
  };
  bridge_ = new WindowBridge(this, menuBar, options_.assetsFolder, sendEvent);
  connect(bridge_, &WindowBridge::problem, this, &UiClientView::showProblem);
  auto* stackHolder = new QWidget(this);
  stack_ = new QStackedLayout(stackHolder);
  // The first widget added to a stacked layout becomes the current one, so the startup screen
  // shows until a page arrives.
  stack_->addWidget(makeStartupScreen());
  stack_->addWidget(pageFrame_);
  column->addWidget(stackHolder, 1);
  column->addWidget(makeNoticeBar(connectionLabel_, false));
  QWidget* launcherBar = makeNoticeBar(launcherNoticeLabel_, false);
  launcherNoticeButton_->setParent(launcherBar);
  launcherNoticeButton_->setAutoRaise(true);
  launcherBar->layout()->addWidget(launcherNoticeButton_);
  connect(launcherNoticeButton_, &QToolButton::clicked, this, [this] {
    if (launcherNoticeAction_) {
      launcherNoticeAction_();
    }
  });
  column->addWidget(launcherBar);
  column->addWidget(makeNoticeBar(problemLabel_, true));

  connect(tree_, &ControlTree::problem, this, &UiClientView::showProblem);
  connect(tree_, &ControlTree::userEvent, this,
          [this](const QString& id, const QString& event, const QJsonValue& value) {
            if (connection_) {
              connection_->sendLine(ui_protocol::eventLine(id, event, value));
            }
          });

  // The result holds either an address or a text saying what is wrong with it. In the second case
  // the view stays without a connection and shows only the problem.
  auto address = parseServerAddress(options_.pageAddress);
  if (const QString* problem = std::get_if<QString>(&address)) {
    showProblem(*problem);
    return;
  }
  connection_ = new ServerConnection(std::get<ServerAddress>(address), this);
  connect(connection_, &ServerConnection::connected, this, &UiClientView::connected);
  connect(connection_, &ServerConnection::disconnected, this, &UiClientView::disconnected);
  connect(connection_, &ServerConnection::lineReceived, this, &UiClientView::lineReceived);
  connect(connection_, &ServerConnection::unusable, this, &UiClientView::showProblem);
  connect(connection_, &ServerConnection::lineDropped, this, [this] {
    showProblem(QStringLiteral("A message from the app was longer than %1 bytes and was skipped.")
                    .arg(ServerConnection::kMaxLineLength));
  });
  // Started last, when all handlers are connected, so that no early signal is missed.
  connection_->start();
}

QWidget* UiClientView::makeStartupScreen() {
  // An empty widget takes the screen's place, so the stack has the same two entries either way.
  if (!options_.showStartupScreen) {
    return new QWidget(this);
  }
  return new BootScreen(options_.startupMessage, this);
}

// Adding the label to the layout makes the bar its parent. Callers rely on this: they show and
// hide a bar through label->parentWidget(), so the label must stay a direct child of it.
QWidget* UiClientView::makeNoticeBar(QLabel* label, bool dismissable) {
  auto* bar = new QWidget(this);
  bar->setAutoFillBackground(true);
  bar->setBackgroundRole(QPalette::AlternateBase);
  label->setWordWrap(true);
  // Notice texts can come from the program, so markup in them is shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(12, 6, 6, 6);
  layout->addWidget(label, 1);
  if (dismissable) {
    auto* dismiss = new QToolButton(bar);
    dismiss->setText(QStringLiteral("Dismiss"));
    dismiss->setAutoRaise(true);
    connect(dismiss, &QToolButton::clicked, bar, [label, bar] {
      // Clearing the label as well makes problemText() empty once the problem is dismissed.
      label->clear();
      bar->hide();
    });
    layout->addWidget(dismiss, 0, Qt::AlignTop);
  }
  bar->hide();
  return bar;
}

QString UiClientView::problemText() const { return problemLabel_->text(); }

QString UiClientView::connectionNotice() const { return connectionLabel_->text(); }

QString UiClientView::launcherNotice() const { return launcherNoticeLabel_->text(); }

void UiClientView::showLauncherNotice(const QString& text, const QString& actionLabel,
                                      const std::function<void()>& action) {
  // Once a page has been shown, launcher notices are ignored, even while the connection is lost,
  // because disconnected() keeps page_.
  if (page_) {
    return;
  }
  launcherNoticeLabel_->setText(text);
  launcherNoticeButton_->setText(actionLabel);
  launcherNoticeAction_ = action;
  launcherNoticeLabel_->parentWidget()->show();
}

// The bar holds only the latest problem, replacing the one before; the log, if there is one, gets
// each of them.
void UiClientView::showProblem(const QString& text) {
  if (options_.debugLog) {
    options_.debugLog(QStringLiteral("UI client view: ") + text);
  }
  problemLabel_->setText(text);
  problemLabel_->parentWidget()->show();
}

void UiClientView::connected() {
  // Nothing learned from the previous connection carries over. Version 0 holds the theme back
  // until the hello arrives, and the emptied sentDark_ makes the theme go out again even if it has
  // not changed.
  versionRefused_ = false;
  programVersion_ = 0;
  sentDark_.reset();
  connection_->sendLine(ui_protocol::helloLine());
  bridge_->setConnected(true);
}

// Programs of version 2 on are told whether the palette is light or dark,
// after their hello and whenever it changes.
void UiClientView::sendTheme() {
  const bool dark = isDarkPalette(palette());
  // An empty sentDark_ equals neither true nor false, so the first call after a version 2 hello
  // always sends. Later calls send only when the value flips, however many palette events arrive.
  if (!connection_ || programVersion_ < 2 || sentDark_ == dark) {
    return;
  }
  sentDark_ = dark;
  connection_->sendLine(ui_protocol::themeLine(dark));
}

void UiClientView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    sendTheme();
  }
  QWidget::changeEvent(event);
}

void UiClientView::disconnected() {
  bridge_->setConnected(false);
  // The last page stays in sight, greyed out, until the program sends a new one.
  if (page_) {
    // Nothing enables this page again: the next one is a new widget that replaces it.
    page_->setEnabled(false);
  }
  connectionLabel_->setText(
      QStringLiteral("The connection to the app was lost. Reconnecting\u2026"));
  connectionLabel_->parentWidget()->show();
}

void UiClientView::lineReceived(const QByteArray& line) {
  using namespace ui_protocol;
  std::visit(
      Overloaded{
          [this](const Hello& hello) {
            if (hello.version >= kOldestVersion && hello.version <= kVersion) {
              // Set before sendTheme(), which reads it and would otherwise send nothing.
              programVersion_ = hello.version;
              sendTheme();
              return;
            }
            // Stays set until connected() clears it. Busy notices and errors are still shown
            // meanwhile.
            versionRefused_ = true;
            showProblem(QStringLiteral("The app speaks UI protocol version %1, but this launcher "
                                       "speaks versions %2 to %3.")
                            .arg(hello.version)
                            .arg(kOldestVersion)
                            .arg(kVersion));
          },
          [this](const Page& page) {
            if (versionRefused_) {
              return;
            }
            QWidget* root = tree_->build(page.root, pageFrame_);
            if (!page_ && !firstPageAnnounced_) {
              // Messages that came with the page (its window size) are
              // applied before the page is announced.
              firstPageAnnounced_ = true;
              QTimer::singleShot(0, this, &UiClientView::firstPageShown);
            }
            if (page_) {
              // Hidden at once because deleteLater() leaves the old page alive until control
              // returns to the event loop, and it would otherwise share the frame with the new
              // one.
              page_->hide();
              page_->deleteLater();
            }
            page_ = root;
            pageFrame_->layout()->addWidget(root);
            stack_->setCurrentWidget(pageFrame_);
            // A page proves that the program is back, so the notices about waiting for it go away.
            connectionLabel_->clear();
            connectionLabel_->parentWidget()->hide();
            launcherNoticeLabel_->clear();
            launcherNoticeLabel_->parentWidget()->hide();
            // A page without a title leaves the window's present title alone.
            if (page.title) {
              window()->setWindowTitle(*page.title);
            }
          },
          [this](const Update& update) {
            if (!versionRefused_) {
              tree_->update(update.id, update.props);
            }
          },
          [this](const Window& window) {
            if (!versionRefused_) {
              bridge_->applyWindow(window.props);
            }
          },
          [this](const Dialog& dialog) {
            if (!versionRefused_) {
              bridge_->showDialog(dialog.id, dialog.kind, dialog.props);
            }
          },
          [this](const Open& open) {
            if (versionRefused_) {
              return;
            }
            const QJsonObject answer = openForProgram(open.target, options_.openUrl);
            // A request with an id gets the outcome back as an "answer" event, whether it
            // succeeded or not. Without an id the program hears nothing, and only a failure is
            // shown to the user.
            if (!open.id.isEmpty()) {
              connection_->sendLine(
                  ui_protocol::eventLine(open.id, QStringLiteral("answer"), answer));
            } else if (!answer.value(QLatin1String("opened")).toBool()) {
              showProblem(answer.value(QLatin1String("error")).toString());
            }
          },
          [this](const Close& close) {
            if (!versionRefused_) {
              bridge_->answerClose(close.allow);
            }
          },
          [this](const Busy& busy) {
            // Retrying would take the page from the view that has it.
            connection_->stop();
            if (page_) {
              page_->setEnabled(false);
            }
            connectionLabel_->setText(busy.text);
            connectionLabel_->parentWidget()->show();
          },
          [this](const ProgramError& error) { showProblem(error.text); },
          [this](const Error& error) {
            // A line that cannot be understood is reported like any other problem; the connection
            // stays up and the next line is handled as usual.
            showProblem(QStringLiteral("Bad message from the app: ") + error.text);
          },
      },
      parseServerMessage(line));
}
