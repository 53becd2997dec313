/*
 * Carries out the program's requests on the window that holds the view, and reports the user's
 * actions through send_. applyWindow changes only the settings a message contains and rebuilds the
 * menu and shortcuts together, as they share programKeys_. Closing runs through eventFilter: it
 * holds back the first close, asks the program and starts closeTimer_; then answerClose, the
 * timeout or a lost connection ends the wait. The window is looked up through view_ at each use,
 * because the view can move to another one. Values that cannot be used are reported through the
 * problem signal where they are checked, and the rest of the message still applies.
 */
#include "ui/client/window_bridge.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include "ui/client/asset_path.h"
#include "ui/client/control.h"
#include "ui/client/window_size.h"

namespace {
constexpr qint64 kMaxIconBytes = 4 << 20;
constexpr char kWindowId[] = "window";
const QKeySequence kQuitKey(Qt::CTRL | Qt::Key_Q);
}  // namespace

WindowBridge::WindowBridge(QWidget* view, QMenuBar* menuBar, std::optional<QString> assetsFolder,
                           SendEvent send)
    : QObject(view),
      view_(view),
      menuBar_(menuBar),
      assetsFolder_(std::move(assetsFolder)),
      send_(std::move(send)),
      quitKey_(new QShortcut(kQuitKey, view)) {
  // Single-shot, because an active timer is also what marks a close as pending.
  closeTimer_.setSingleShot(true);
  connect(&closeTimer_, &QTimer::timeout, this, &WindowBridge::closeWindow);
  // Ctrl+Q closes the window as its close button does, unless the program
  // gives the key a meaning of its own.
  connect(quitKey_, &QShortcut::activated, this, [this] { view_->window()->close(); });
  // The view is usually made before it is placed in the launcher's window,
  // often inside a parent that is placed there later: follow it to
  // whichever window holds it when it moves or is shown.
  view_->installEventFilter(this);
  watchWindow();
}

// Moves the close filter to the window that now holds the view. While the view has no parent it is
// its own window, and the filter installed in the constructor already serves, so none is added or
// removed for it. watched_ is null once that window has been destroyed, which skips the removal.
void WindowBridge::watchWindow() {
  QWidget* window = view_->window();
  if (window == watched_) {
    return;
  }
  // The view keeps its own filter: it tells when the view moves.
  if (watched_ && watched_ != view_) {
    watched_->removeEventFilter(this);
  }
  watched_ = window;
  if (window != view_) {
    window->installEventFilter(this);
  }
}

void WindowBridge::setConnected(bool connected) {
  connected_ = connected;
  // Without this the window would stay open until the timer ran out.
  if (!connected && closeTimer_.isActive()) {
    closeWindow();  // nobody left to answer
  }
}

bool WindowBridge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ &&
      (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
    watchWindow();
  }
  // A close passes through when the bridge itself is closing the window, when no confirmation was
  // asked for, or when no program is connected to answer. Otherwise the event has to be ignored as
  // well as filtered: QWidget::close looks at whether it was accepted, and a close event starts
  // out accepted.
  if (watched != watched_ || event->type() != QEvent::Close || closing_ || !confirmClose_ ||
      !connected_) {
    return false;
  }
  // Ask the program; the window stays until it answers or the time is up.
  event->ignore();
  // Further clicks on the close button during the wait are swallowed too, but neither send a
  // second request nor extend the time.
  if (!closeTimer_.isActive()) {
    closeTimer_.start(kCloseAnswerTime);
    send_(QString::fromLatin1(kWindowId), QStringLiteral("close"), QJsonValue::Undefined);
  }
  return true;
}

// A refusal only ends the wait, so the next close asks again. Permission closes the window even
// when no request is pending, which lets the program close it on its own.
void WindowBridge::answerClose(bool allow) {
  closeTimer_.stop();
  if (allow) {
    closeWindow();
  }
}

void WindowBridge::closeWindow() {
  closeTimer_.stop();
  // close() delivers its event before it returns, so the flag is set while eventFilter sees that
  // event and keeps it from asking the program again.
  closing_ = true;
  view_->window()->close();
  closing_ = false;
}

void WindowBridge::applyWindow(const QJsonObject& props) {
  QWidget* window = view_->window();
  if (const QJsonValue title = props.value(QLatin1String("title")); title.isString()) {
    window->setWindowTitle(title.toString());
  }
  // Sizes are checked against the screen the window is on: a window larger
  // than the screen, or a sliver, is no use; the author is told either way.
  const QScreen* screen = window->screen();
  const QSize available = screen ? screen->availableGeometry().size() : QSize();
  QStringList problems;
  // Gives the current extent when the property is missing or null, so a message with only "width"
  // leaves the height alone. The name serves both as the JSON key and in the problem text.
  const auto checked = [&](const char* name, int current, int screenExtent, int smallest) {
    const QJsonValue value = props.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
      return current;
    }
    CheckedExtent extent = checkWindowExtent(name, value, current, screenExtent, smallest);
    problems += extent.problems;
    return extent.pixels;
  };
  const QSize size(checked("width", window->width(), available.width(), kSmallestWindowExtent),
                   checked("height", window->height(), available.height(), kSmallestWindowExtent));
  // The lower bound is 0 here, so a program can remove a minimum it set before.
  const QSize minimum(checked("min_width", window->minimumWidth(), available.width(), 0),
                      checked("min_height", window->minimumHeight(), available.height(), 0));
  // The minimum goes first because it bounds resize. If the minimum width is 800 and a message
  // asks for min_width 300 and width 400, resizing first would stop at 800.
  if (minimum != window->minimumSize()) {
    window->setMinimumSize(minimum);
  }
  if (size != window->size()) {
    window->resize(size);
  }
  if (!problems.isEmpty()) {
    emit problem(problems.join(QLatin1Char(' ')));
  }
  if (const QJsonValue icon = props.value(QLatin1String("icon")); icon.isString()) {
    applyIcon(icon.toString());
  }
  if (const QJsonValue confirm = props.value(QLatin1String("confirm_close")); confirm.isBool()) {
    confirmClose_ = confirm.toBool();
  }
  // Either key replaces both sets: a message with only "shortcuts" also empties the menu.
  // programKeys_ is cleared before the two calls that fill it, and the quit key is settled after
  // them, when the list is complete.
  if (props.contains(QLatin1String("menu")) || props.contains(QLatin1String("shortcuts"))) {
    programKeys_.clear();
    for (const QPointer<QShortcut>& shortcut : std::as_const(shortcuts_)) {
      delete shortcut.data();
    }
    shortcuts_.clear();
    applyMenu(props.value(QLatin1String("menu")));
    applyShortcuts(props.value(QLatin1String("shortcuts")));
    updateQuitKey();
  }
}

// "menu": [{"title": "File", "items": [{"id", "text", "shortcut", "enabled",
// "checked"} or {"separator": true}]}]; choosing an item sends "click".
void WindowBridge::applyMenu(const QJsonValue& menus) {
  menuBar_->clear();
  for (const QJsonValue& menuValue : menus.toArray()) {
    const QJsonObject menuObject = menuValue.toObject();
    QMenu* menu = menuBar_->addMenu(menuObject.value(QLatin1String("title")).toString());
    for (const QJsonValue& itemValue : menuObject.value(QLatin1String("items")).toArray()) {
      const QJsonObject item = itemValue.toObject();
      if (item.value(QLatin1String("separator")).toBool()) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(item.value(QLatin1String("text")).toString());
      const QString id = item.value(QLatin1String("id")).toString();
      // Portable text reads names such as "Ctrl+S" the same way in every language of the desktop.
      const QKeySequence keys = QKeySequence::fromString(
          item.value(QLatin1String("shortcut")).toString(), QKeySequence::PortableText);
      if (!keys.isEmpty()) {
        action->setShortcut(keys);
        programKeys_.append(keys);
      }
      action->setEnabled(item.value(QLatin1String("enabled")).toBool(true));
      // Only a true or false here makes the item checkable. Choosing it flips the mark before
      // triggered is emitted, so an item sent with false reports true on the first click; an item
      // without a mark reports false.
      if (const QJsonValue checked = item.value(QLatin1String("checked")); checked.isBool()) {
        action->setCheckable(true);
        action->setChecked(checked.toBool());
      }
      connect(action, &QAction::triggered, this,
              [this, id](bool checked) { send_(id, QStringLiteral("click"), checked); });
    }
  }
  // Also hides the bar when "menu" was missing, since that reads as an empty array.
  menuBar_->setVisible(!menuBar_->actions().isEmpty());
}

// "shortcuts": [{"id", "keys"}]: the keys anywhere in the window send "key".
void WindowBridge::applyShortcuts(const QJsonValue& shortcuts) {
  for (const QJsonValue& value : shortcuts.toArray()) {
    const QJsonObject object = value.toObject();
    const QString id = object.value(QLatin1String("id")).toString();
    const QKeySequence keys = QKeySequence::fromString(
        object.value(QLatin1String("keys")).toString(), QKeySequence::PortableText);
    // A bad entry is reported and skipped, and the ones after it still take effect.
    if (id.isEmpty() || keys.isEmpty()) {
      emit problem(
          QStringLiteral("A window shortcut needs an \"id\" and \"keys\" such as \"Ctrl+F\"."));
      continue;
    }
    auto* shortcut = new QShortcut(keys, view_);
    connect(shortcut, &QShortcut::activated, this, [this, id, keys] {
      send_(id, QStringLiteral("key"), keys.toString(QKeySequence::PortableText));
    });
    shortcuts_.append(shortcut);
    programKeys_.append(keys);
  }
}

// Qt activates neither of two enabled shortcuts that share a key in one window, so the built-in
// one has to step aside for the program's to work.
void WindowBridge::updateQuitKey() { quitKey_->setEnabled(!programKeys_.contains(kQuitKey)); }

// Looks up, reads and decodes the image in turn, and the first step to fail supplies the problem
// text. The window keeps its earlier icon then.
void WindowBridge::applyIcon(const QString& source) {
  const AssetLookup asset = resolveAssetPath(assetsFolder_, source);
  const AssetContents contents =
      asset.problem.isEmpty() ? readAssetFile(asset.path, source, kMaxIconBytes) : AssetContents{};
  QImage image;
  if (!asset.problem.isEmpty() || !contents.problem.isEmpty() ||
      !image.loadFromData(contents.bytes)) {
    emit problem(!asset.problem.isEmpty() ? asset.problem
                 : !contents.problem.isEmpty()
                     ? contents.problem
                     : QStringLiteral("Icon \"%1\" could not be read.").arg(source));
    return;
  }
  // Large images shrink to fit 512 by 512 and small ones are not enlarged: 1024x256 is first
  // bounded to 512x256, then keeps its shape as 512x128, while 64x64 stays as it is.
  view_->window()->setWindowIcon(QIcon(QPixmap::fromImage(image.scaled(
      image.size().boundedTo(QSize(512, 512)), Qt::KeepAspectRatio, Qt::SmoothTransformation))));
}

// Dialogs are window-modal but never block: their answer arrives as an
// "answer" event with the dialog's id once the user has made a choice.
void WindowBridge::showDialog(const QString& id, const QString& kind, const QJsonObject& props) {
  const QString title = props.value(QLatin1String("title")).toString();
  const QString text = props.value(QLatin1String("text")).toString();
  QWidget* window = view_->window();
  // Holds its own copy of the id, because the answer comes after showDialog has returned.
  auto answer = [this, id](const QJsonValue& value) { send_(id, QStringLiteral("answer"), value); };

  if (kind == QLatin1String("message") || kind == QLatin1String("confirm")) {
    const QString level = props.value(QLatin1String("level")).toString();
    // An error or warning level wins over the kind, so a confirm with level "warning" shows the
    // warning icon and not the question mark.
    const auto icon = level == QLatin1String("error")     ? QMessageBox::Critical
                      : level == QLatin1String("warning") ? QMessageBox::Warning
                      : kind == QLatin1String("confirm")  ? QMessageBox::Question
                                                          : QMessageBox::Information;
    auto* box = new QMessageBox(icon, title, text, QMessageBox::NoButton, window);
    // Keeps markup in the program's text from being interpreted.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = box->addButton(
        props.value(QLatin1String("ok")).toString(QStringLiteral("OK")), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    if (kind == QLatin1String("confirm")) {
      QPushButton* cancel =
          box->addButton(props.value(QLatin1String("cancel")).toString(QStringLiteral("Cancel")),
                         QMessageBox::RejectRole);
      // Escape and the title bar's close button count as this button, so leaving a confirm that
      // way answers false.
      box->setEscapeButton(cancel);
      // A confirm that destroys something defaults to the safe answer.
      if (props.value(QLatin1String("destructive")).toBool()) {
        box->setDefaultButton(cancel);
      }
    } else {
      box->setEscapeButton(ok);
    }
    const bool confirm = kind == QLatin1String("confirm");
    // A confirm answers true only for the OK button; a message has nothing to choose and answers
    // null.
    connect(box, &QMessageBox::finished, this, [box, ok, confirm, answer] {
      answer(confirm ? QJsonValue(box->clickedButton() == ok) : QJsonValue(QJsonValue::Null));
    });
    box->open();
    return;
  }

  auto* dialog = new QFileDialog(window, title, props.value(QLatin1String("folder")).toString());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QStringList filters;
  for (const QJsonValue& filter : props.value(QLatin1String("filters")).toArray()) {
    filters.append(filter.toString());
  }
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
  }
  const bool multiple = props.value(QLatin1String("multiple")).toBool();
  if (kind == QLatin1String("open_file")) {
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  } else if (kind == QLatin1String("save_file")) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(props.value(QLatin1String("name")).toString());
  } else {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  }
  // Cancelling answers null. With "multiple" the answer is an array even for one path, in the save
  // and folder dialogs too; without it, a plain string.
  connect(dialog, &QFileDialog::finished, this, [dialog, multiple, answer](int result) {
    const QStringList chosen =
        result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    if (chosen.isEmpty()) {
      answer(QJsonValue::Null);
    } else {
      answer(multiple ? QJsonValue(QJsonArray::fromStringList(chosen))
                      : QJsonValue(chosen.first()));
    }
  });
  dialog->open();
}
