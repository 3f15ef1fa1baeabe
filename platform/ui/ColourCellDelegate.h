// Draws colour-only cells: a cell whose model gives a colour in
// Qt::BackgroundRole is filled with it edge to edge, selected or not, and shows
// no text; other cells are drawn as usual. The colour stays readable in a
// selected row because the selection never paints over it.
#pragma once

#include <QStyledItemDelegate>

class TColourCellDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
};
