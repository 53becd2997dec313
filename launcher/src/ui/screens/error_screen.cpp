#include "ui/screens/error_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>

#include "ui/screens/screens.h"
#include "ui/screens/snack_bar.h"

namespace {

constexpr std::chrono::milliseconds kSnackBarDuration(4000);

// Two overlapping sheets, drawn in the text colour, for desktops whose icon
// theme has no copy icon.
QIcon drawnCopyIcon(const QColor& color, int size) {
  QIcon icon;
  for (const qreal scale : {1.0, 2.0}) {
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5));
    const qreal unit = size / 16.0;
    painter.drawRoundedRect(QRectF(5.5 * unit, 1.5 * unit, 9 * unit, 10 * unit), 1.5, 1.5);
    painter.drawPolyline(
        QPolygonF({QPointF(3.5 * unit, 4.5 * unit), QPointF(1.5 * unit, 4.5 * unit),
                   QPointF(1.5 * unit, 14.5 * unit), QPointF(10.5 * unit, 14.5 * unit),
                   QPointF(10.5 * unit, 12.5 * unit)}));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

ErrorScreen::ErrorScreen(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent),
      text_(text),
      title_(new QLabel(title, this)),
      copyButton_(new QToolButton(this)),
      textView_(new QPlainTextEdit(this)),
      snackBar_(new SnackBar(this)) {
  title_->setFont(text_styles::mediumTitle(font()));

  const QColor iconColor = palette().color(QPalette::ButtonText);
  copyButton_->setIcon(
      QIcon::fromTheme(QStringLiteral("edit-copy"), drawnCopyIcon(iconColor, kIconSize)));
  copyButton_->setIconSize(QSize(kIconSize, kIconSize));
  copyButton_->setText(QStringLiteral("Copy"));
  copyButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  copyButton_->setAutoRaise(true);
  copyButton_->setCursor(Qt::PointingHandCursor);
  connect(copyButton_, &QToolButton::clicked, this, &ErrorScreen::copyText);

  // Read-only text keeps the standard context menu (copy, select all) and
  // scrolls long console logs without loading them into a label.
  textView_->setReadOnly(true);
  textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  textView_->setFrameShape(QFrame::NoFrame);
  textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  textView_->setFont(text_styles::smallBody(font()));
  textView_->setBackgroundRole(QPalette::Window);
  textView_->viewport()->setAutoFillBackground(false);
  textView_->document()->setDocumentMargin(0);
  textView_->setPlainText(text);
  // A console log ends with the traceback: open at its end, and stay there
  // while the window is laid out, until the user scrolls.
  textView_->moveCursor(QTextCursor::End);
  QScrollBar* scroll = textView_->verticalScrollBar();
  connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int maximum) {
    if (!userScrolled_) {
      scroll->setValue(maximum);
    }
  });
  connect(scroll, &QScrollBar::actionTriggered, this, [this] { userScrolled_ = true; });

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(title_, 1, Qt::AlignLeading | Qt::AlignVCenter);
  header->addWidget(copyButton_, 0, Qt::AlignTrailing | Qt::AlignVCenter);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kInset, kInset, kInset, kInset);
  column->addLayout(header);
  column->addWidget(textView_, 1);
}

ErrorScreen::~ErrorScreen() {
  // The text view's scroll bar changes range while the children go; nothing
  // of this screen may follow it then.
  textView_->verticalScrollBar()->disconnect(this);
}

void ErrorScreen::copyText() {
  QApplication::clipboard()->setText(text_);
  snackBar_->showMessage(QStringLiteral("Copied to clipboard"), kSnackBarDuration);
}
