#pragma once

#include <QProxyStyle>
#include <QStyledItemDelegate>

// Room between a table's text and its column edges, so that a number
// aligned to the end of one column and the text at the start of the next do
// not run together.
inline constexpr int kCellPadding = 6;

// Draws a cell's background and focus across the whole cell and its text
// kCellPadding inside each edge.
class PaddedCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The application's style with header labels kCellPadding inside their
// sections, in line with the cells below them.
class PaddedHeaderStyle : public QProxyStyle {
 public:
  PaddedHeaderStyle();
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
};
