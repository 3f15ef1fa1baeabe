/*
 * Fills a cell edge to edge with its BackgroundRole colour, taken from a brush that has a style or
 * from a plain colour; every other cell goes to the base delegate.
 */
#include "platform/ui/ColourCellDelegate.h"

#include <QBrush>
#include <QColor>
#include <QPainter>

void TColourCellDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                const QModelIndex& Index) const {
  const QVariant fill = Index.data(Qt::BackgroundRole);
  QColor colour;
  if (fill.canConvert<QBrush>() && fill.value<QBrush>().style() != Qt::NoBrush) {
    colour = fill.value<QBrush>().color();
  } else if (fill.canConvert<QColor>()) {
    colour = fill.value<QColor>();
  }
  if (!fill.isValid() || !colour.isValid()) {
    QStyledItemDelegate::paint(Painter, Option, Index);
    return;
  }
  Painter->fillRect(Option.rect, colour);
}
