#include "app/ui/ProgramIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Drawn on a grid of 256 units, scaled to the pixmap.
QPixmap Draw(int Size) {
  QPixmap pixmap(Size, Size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(Size / 256.0, Size / 256.0);

  const QColor ink(0x4a, 0x3b, 0x2c);
  const QColor paper(0xff, 0xf8, 0xe8);
  const QColor fold(0xe8, 0xdc, 0xc0);
  const QColor ribbon(0xff, 0x9a, 0x35);  // 3513087, the header panels' colour
  const QColor ribbonEdge(0xc4, 0x64, 0x0c);
  // Small sizes get thicker strokes so that the shape still reads.
  const qreal stroke = Size <= 24 ? 14 : Size <= 48 ? 10 : 7;

  // The sheet with its top right corner folded down.
  p.setPen(QPen(ink, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(paper);
  p.drawPolygon(QPolygonF({{40, 16}, {168, 16}, {224, 72}, {224, 240}, {40, 240}}));
  p.setBrush(fold);
  p.drawPolygon(QPolygonF({{168, 16}, {168, 72}, {224, 72}}));

  // Lines of text, fewer on small sizes.
  p.setPen(QPen(ink, Size <= 24 ? 16 : 9, Qt::SolidLine, Qt::RoundCap));
  const int lines = Size <= 24 ? 3 : 6;
  for (int i = 0; i < lines; ++i) {
    const qreal y = 104 + i * (Size <= 24 ? 44 : 24);
    p.drawLine(QPointF(68, y), QPointF(i % 3 == 2 ? 150 : 196, y));
  }

  // The ribbon bookmark over the sheet's top, ending in a notch.
  p.setPen(QPen(ribbonEdge, stroke * 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(ribbon);
  p.drawPolygon(QPolygonF({{92, 4}, {132, 4}, {132, 112}, {112, 92}, {92, 112}}));
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Draw(size));
  return icon;
}

void UseProgramIcon() { QApplication::setWindowIcon(ProgramIcon()); }
