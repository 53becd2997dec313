#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

// Plain text that never widens its window: lines break at word ends, or
// anywhere in a word too long for the width; without wrapping each line is
// elided at the end instead. Very long texts are cut to kMaxShownCharacters
// so that laying them out stays quick. Selectable on request: with the
// mouse, with the keyboard (Tab reaches it; Shift with the arrow, Home and
// End keys selects), the Copy and Select All keys and a context menu.
class TextBlock : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText)

 public:
  static constexpr qsizetype kMaxShownCharacters = 100'000;

  explicit TextBlock(QWidget* parent = nullptr);

  // The whole text, as given.
  const QString& text() const { return text_; }
  void setText(const QString& text);
  bool wraps() const { return wrap_; }
  void setWrap(bool wrap);
  Qt::Alignment alignment() const { return alignment_; }
  void setAlignment(Qt::Alignment alignment);
  // A colour by name (see namedColor), resolved against the palette when
  // drawn, so that palette colours follow a change of theme. Empty for the
  // palette's text colour.
  void setColorName(const QString& name);
  QColor textColor() const;
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable);
  QString selectedText() const;
  void selectAll();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Lays the shown text out for this width, unless it already is.
  void layOut(int width) const;
  int positionAt(QPoint point) const;
  // Moves the cursor for a cursor key; false for other keys. Positions are
  // in shown_.
  bool moveCursor(QKeyEvent* event);
  int lineEnd(int position) const;
  int lineBeside(int position, int step) const;
  int naturalWidth() const;
  void textChanged();
  void copySelection() const;

  QString text_;
  QString shown_;  // text_ cut to its shown length, line feeds as line separators
  bool wrap_ = true;
  bool selectable_ = false;
  QString colorName_;
  Qt::Alignment alignment_ = Qt::AlignLeading;
  int anchor_ = 0;  // the selection, as positions in shown_
  int cursor_ = 0;

  mutable QTextLayout layout_;
  mutable int laidOutWidth_ = -1;
  mutable int laidOutHeight_ = 0;
  mutable int naturalWidth_ = -1;
};
