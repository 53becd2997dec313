/*
 * Keeps table text away from the column edges, in the cells and in the header alike. The delegate
 * has the style draw an item stripped of its text and then draws the text itself in a narrower
 * rectangle, while the proxy style answers the header's margin query with the same constant.
 */
#include "ui/client/table_padding.h"

#include "ui/client/table_model.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>

void PaddedCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  if (const QVariant elide = index.data(TableModel::kElideRole); elide.isValid()) {
    cell.textElideMode = Qt::TextElideMode(elide.toInt());
  }
  // The text is taken out before the style draws; left in, it would appear twice, once at the
  // style's own margin and once at ours.
  const QString text = cell.text;
  cell.text.clear();
  QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

  // A cell 100 pixels wide leaves 88 for its text with a padding of 6, and the text is elided to
  // that same width.
  const QRect room = cell.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
  const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (cell.state & QStyle::State_Active) ? QPalette::Active
                                                                           : QPalette::Inactive;
  const bool selected = cell.state & QStyle::State_Selected;
  painter->save();
  painter->setFont(cell.font);
  painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(room, int(cell.displayAlignment | Qt::AlignVCenter),
                    cell.fontMetrics.elidedText(text, cell.textElideMode, room.width()));
  painter->restore();
}

QSize PaddedCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // Widens the hint by the room paint() takes from both sides, 12 pixels for a padding of 6; the
  // height stays as it was.
  return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * kCellPadding, 0);
}

// A style of the application's kind (Fusion when a colour scheme was chosen),
// made for the header alone: the proxy owns it.
PaddedHeaderStyle::PaddedHeaderStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

int PaddedHeaderStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                   const QWidget* widget) const {
  if (metric == PM_HeaderMargin) {
    return kCellPadding;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}
