/*
 * Measures, draws and selects plain text in two modes: wrapped text goes through a cached
 * QTextLayout, unwrapped text is measured and elided line by line with font metrics. Changes of
 * text, wrapping or font pass through textChanged, which discards both cached widths so that
 * layOut and naturalWidth work them out again when next asked. The selection is the span between
 * anchor_ and cursor_, moved by mouse and keys. Its positions are looked up in the layout, so
 * layOut must have run for the current width before a lookup.
 */
#include "ui/client/text_block.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "ui/client/named_colors.h"

namespace {
// The narrowest a text asks to be, in average character widths: enough to
// read, small enough never to decide the window's width.
constexpr int kMinimumCharacters = 6;
// The widest a text asks to be before it wraps, in average character widths.
constexpr int kPreferredCharacters = 80;
}  // namespace

TextBlock::TextBlock(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Keeps the line data after endLayout, so that repaints at the same width draw without laying
  // the text out again.
  layout_.setCacheEnabled(true);
}

void TextBlock::setText(const QString& text) {
  text_ = text;
  // A cut text ends in an ellipsis, so shown_ can be one character longer than the limit; text_
  // keeps the whole.
  shown_ =
      text.size() > kMaxShownCharacters ? text.left(kMaxShownCharacters) + QChar(0x2026) : text;
  // QTextLayout breaks lines at the line separator, not at a line feed. The swap is one character
  // for one, so positions do not shift.
  shown_.replace(QLatin1Char('\n'), QChar::LineSeparator);
  // The old positions could lie past the end of the new text.
  anchor_ = cursor_ = 0;
  textChanged();
}

void TextBlock::setWrap(bool wrap) {
  if (wrap_ != wrap) {
    wrap_ = wrap;
    textChanged();
  }
}

void TextBlock::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment & Qt::AlignHorizontal_Mask;
  // The alignment is part of the layout's options, so the lines must be laid out again. It changes
  // neither the natural width nor the height, so the parent layout is not told.
  laidOutWidth_ = -1;
  update();
}

void TextBlock::setColorName(const QString& name) {
  colorName_ = name;
  update();
}

QColor TextBlock::textColor() const {
  const QColor named = colorName_.isEmpty() ? QColor() : namedColor(colorName_, palette());
  // An empty or unknown name falls back to the palette, and so does a disabled widget, which then
  // looks disabled whatever its colour name.
  return named.isValid() && isEnabled() ? named : palette().color(foregroundRole());
}

void TextBlock::setSelectable(bool selectable) {
  selectable_ = selectable;
  // Tab reaches selectable text, so that it can be selected and copied
  // without a mouse.
  setFocusPolicy(selectable ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(selectable && wrap_ ? Qt::IBeamCursor : Qt::ArrowCursor);
  if (!selectable) {
    // paintEvent draws a selection without asking whether the text is selectable, so one left here
    // would stay in sight.
    anchor_ = cursor_ = 0;
  }
  update();
}

QString TextBlock::selectedText() const {
  // The cursor may lie before the anchor: anchor 9 and cursor 4 give the five characters from 4.
  const int from = std::min(anchor_, cursor_);
  QString selected = shown_.mid(from, std::abs(cursor_ - anchor_));
  return selected.replace(QChar::LineSeparator, QLatin1Char('\n'));
}

void TextBlock::selectAll() {
  anchor_ = 0;
  cursor_ = int(shown_.size());
  update();
}

void TextBlock::textChanged() {
  // No real width equals -1, because layOut raises its width to at least 1; the next call
  // therefore lays out afresh.
  laidOutWidth_ = -1;
  naturalWidth_ = -1;
  updateGeometry();
  update();
}

void TextBlock::layOut(int width) const {
  width = std::max(width, 1);
  if (width == laidOutWidth_) {
    return;
  }
  layout_.setText(shown_);
  layout_.setFont(font());
  QTextOption option(alignment_);
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout_.setTextOption(option);
  qreal y = 0;
  layout_.beginLayout();
  // The width must be set before the height is read, since it decides how much text the line
  // takes. createLine returns an invalid line once the text is used up.
  for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout_.endLayout();
  laidOutWidth_ = width;
  // Rounded up, so that a fraction of a pixel does not cut the last line.
  laidOutHeight_ = int(std::ceil(y));
}

int TextBlock::naturalWidth() const {
  if (naturalWidth_ < 0) {
    // Past the preferred width the exact figure no longer matters, so only
    // the start of each line is measured.
    const QFontMetrics metrics(font());
    const int cap = metrics.averageCharWidth() * kPreferredCharacters;
    int widest = 0;
    for (const QString& line : shown_.split(QChar::LineSeparator)) {
      widest = std::max(widest, metrics.horizontalAdvance(line.left(4 * kPreferredCharacters)));
    }
    // With an average width of 7 the cap is 560, so the result is at most 561. The extra pixel
    // leaves room for text widths rounded to whole pixels, which could otherwise make a line wrap
    // at its own natural width.
    naturalWidth_ = std::min(widest, cap) + 1;
  }
  return naturalWidth_;
}

int TextBlock::heightForWidth(int width) const {
  // Unwrapped, the height does not depend on the width: two separators make three rows, and an
  // empty text still takes one.
  if (!wrap_) {
    const int lines = int(shown_.count(QChar::LineSeparator)) + 1;
    return lines * QFontMetrics(font()).lineSpacing();
  }
  layOut(width);
  return std::max(laidOutHeight_, QFontMetrics(font()).height());
}

QSize TextBlock::sizeHint() const {
  const int width = naturalWidth();
  // This may lay the text out for a width other than the widget's own, which is why painting and
  // hit testing call layOut again.
  return {width, heightForWidth(width)};
}

QSize TextBlock::minimumSizeHint() const {
  const int narrowest = QFontMetrics(font()).averageCharWidth() * kMinimumCharacters;
  // A text shorter than six average characters asks only for its own width. Wrapped text asks for
  // a single row, not for the tall column it would form at this width.
  const int width = std::min(naturalWidth(), narrowest);
  return {width, wrap_ ? QFontMetrics(font()).height() : heightForWidth(width)};
}

void TextBlock::changeEvent(QEvent* event) {
  // Both cached widths were measured with the old font.
  if (event->type() == QEvent::FontChange) {
    textChanged();
  }
  QWidget::changeEvent(event);
}

void TextBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(textColor());
  painter.setFont(font());
  if (!wrap_) {
    // One row per line, cut with an ellipsis where it does not fit.
    const QFontMetrics metrics(font());
    // Centres the rows: two rows of 18 in a height of 100 start at 32. Where they do not fit they
    // start at 0, so the first row stays visible.
    int y = std::max(0, (height() - heightForWidth(width())) / 2);
    for (const QString& line : shown_.split(QChar::LineSeparator)) {
      const QString elided = metrics.elidedText(line, Qt::ElideRight, width());
      painter.drawText(QRect(0, y, width(), metrics.lineSpacing()),
                       int(alignment_ | Qt::AlignVCenter), elided);
      y += metrics.lineSpacing();
    }
    return;
  }
  layOut(width());
  QList<QTextLayout::FormatRange> selections;
  if (anchor_ != cursor_) {
    QTextLayout::FormatRange range;
    range.start = std::min(anchor_, cursor_);
    range.length = std::abs(cursor_ - anchor_);
    range.format.setBackground(palette().brush(QPalette::Highlight));
    range.format.setForeground(palette().brush(QPalette::HighlightedText));
    selections.append(range);
  }
  const int top = std::max(0, (height() - laidOutHeight_) / 2);
  layout_.draw(&painter, QPointF(0, top), selections);
  // The cursor is drawn only with focus, when the keys can move it.
  if (selectable_ && hasFocus()) {
    layout_.drawCursor(&painter, QPointF(0, top), cursor_);
  }
}

int TextBlock::positionAt(QPoint point) const {
  layOut(width());
  // This must stay the same offset that paintEvent draws with, or a click would land on another
  // line than the one under the mouse.
  const int top = std::max(0, (height() - laidOutHeight_) / 2);
  for (int i = 0; i < layout_.lineCount(); ++i) {
    const QTextLine line = layout_.lineAt(i);
    // A point above the text falls to the first line and one below it to the last, so dragging
    // past an edge still gives a valid position.
    if (point.y() - top < line.y() + line.height() || i == layout_.lineCount() - 1) {
      return line.xToCursor(point.x());
    }
  }
  return 0;
}

void TextBlock::mousePressEvent(QMouseEvent* event) {
  if (!selectable_ || !wrap_ || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // A press starts an empty selection; dragging then moves only cursor_ and leaves the anchor in
  // place.
  anchor_ = cursor_ = positionAt(event->position().toPoint());
  update();
}

void TextBlock::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries the held buttons in buttons(); button() names none during a move.
  if (!selectable_ || !wrap_ || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  cursor_ = positionAt(event->position().toPoint());
  update();
}

void TextBlock::keyPressEvent(QKeyEvent* event) {
  if (selectable_ && event->matches(QKeySequence::Copy)) {
    copySelection();
  } else if (selectable_ && event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (!selectable_ || !wrap_ || !moveCursor(event)) {
    // Keys not used here go to the base class, so that a parent widget can still act on them.
    QWidget::keyPressEvent(event);
  }
}

// The arrow, Home and End keys move the cursor by character, word or line;
// with Shift they extend the selection, as in a read-only text field.
bool TextBlock::moveCursor(QKeyEvent* event) {
  using Target = int (*)(const TextBlock&, int);
  // Pairs a plain key and its selecting twin with one function that works out the new position
  // from the old.
  struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Target target;
  };
  static const Move kMoves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
       [](const TextBlock& text, int at) { return text.layout_.nextCursorPosition(at); }},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
       [](const TextBlock& text, int at) { return text.layout_.previousCursorPosition(at); }},
      {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
       [](const TextBlock& text, int at) {
         return text.layout_.nextCursorPosition(at, QTextLayout::SkipWords);
       }},
      {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
       [](const TextBlock& text, int at) {
         return text.layout_.previousCursorPosition(at, QTextLayout::SkipWords);
       }},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
       [](const TextBlock& text, int at) {
         const QTextLine line = text.layout_.lineForTextPosition(at);
         return line.isValid() ? line.textStart() : at;
       }},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
       [](const TextBlock& text, int at) { return text.lineEnd(at); }},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine,
       [](const TextBlock& text, int at) { return text.lineBeside(at, 1); }},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
       [](const TextBlock& text, int at) { return text.lineBeside(at, -1); }},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
       [](const TextBlock&, int) { return 0; }},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
       [](const TextBlock& text, int) { return int(text.shown_.size()); }},
  };
  for (const Move& move : kMoves) {
    const bool select = event->matches(move.select);
    if (select || event->matches(move.move)) {
      // The targets read the layout's lines, so it must match the current width before they run.
      layOut(width());
      cursor_ = move.target(*this, cursor_);
      // Without Shift the anchor follows the cursor, which drops the selection; with Shift it
      // stays and the selection grows or shrinks.
      if (!select) {
        anchor_ = cursor_;
      }
      update();
      return true;
    }
  }
  return false;
}

// The end of the line that holds the position: a wrapped line ends before
// the space or separator that broke it.
int TextBlock::lineEnd(int position) const {
  const QTextLine line = layout_.lineForTextPosition(position);
  if (!line.isValid()) {
    return position;
  }
  // If "hello world" wraps after the space, the first line has start 0 and length 6. Position 6
  // already belongs to the next line, so End goes to 5. The last line ends at the size of the text
  // and keeps a trailing space.
  const int end = line.textStart() + line.textLength();
  const bool broken = end < shown_.size() && end > line.textStart();
  return broken && shown_.at(end - 1).isSpace() ? end - 1 : end;
}

// The position in the line above (-1) or below (1) nearest the same x; the
// start or end of the text past the first or last line.
int TextBlock::lineBeside(int position, int step) const {
  const QTextLine line = layout_.lineForTextPosition(position);
  if (!line.isValid()) {
    return position;
  }
  const int target = line.lineNumber() + step;
  if (target < 0) {
    return 0;
  }
  if (target >= layout_.lineCount()) {
    return int(shown_.size());
  }
  // The x is taken afresh from the current position on each step, so passing through a short line
  // moves the cursor left for the steps after it.
  return layout_.lineAt(target).xToCursor(line.cursorToX(position));
}

// With nothing selected this copies text_, so even a text cut for display is copied whole; Select
// All followed by Copy gives the shown part.
void TextBlock::copySelection() const {
  // Without wrapping there is no mouse selection: Copy takes the whole text.
  QGuiApplication::clipboard()->setText(anchor_ != cursor_ ? selectedText() : text_);
}

void TextBlock::contextMenuEvent(QContextMenuEvent* event) {
  if (!selectable_) {
    QWidget::contextMenuEvent(event);
    return;
  }
  QMenu menu(this);
  connect(menu.addAction(tr("&Copy")), &QAction::triggered, this, &TextBlock::copySelection);
  connect(menu.addAction(tr("Select All")), &QAction::triggered, this, &TextBlock::selectAll);
  menu.exec(event->globalPos());
}
